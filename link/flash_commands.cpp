#include "link/flash_commands.h"

#include <cstdio>

#include "platform/clock.h"

namespace qnv {

namespace {

constexpr uint8_t ERASE_STARTED_MARK = 'F';
constexpr uint8_t ERASE_DONE_MARK = 0xB9;

// Skips bytes until `mark` arrives (0) or a receive fails (its code: silence
// for the whole time-out, or cancel).
ResultCode WaitForMark(SerialLink& link, uint8_t mark, uint8_t timeoutFactor) {
  for (;;) {
    uint8_t byte = 0;
    if (const ResultCode rc = ReceiveByte(link, &byte, timeoutFactor); rc != RC_OK) return rc;
    if (byte == mark) return RC_OK;
  }
}

}  // namespace

ResultCode NandEraseAll(SerialLink& link) {
  const ResultCode rc = SendCommandFrame(link, FC_NandEraseAll, 0, 0);
  if (rc != RC_OK) {
    // The frame may still have reached the phone: its marks are waited out
    // before the link is given back.
    (void)WaitForMark(link, ERASE_STARTED_MARK, ERASE_WAIT_TIMEOUT);
    (void)WaitForMark(link, ERASE_DONE_MARK, ERASE_WAIT_TIMEOUT);
    platform::Pause(ERASE_SETTLE_MS, link.cancel);
    return rc;
  }
  // Without both end marks the erase is not known to have happened, as for
  // the partial erase.
  if (const ResultCode started = WaitForMark(link, ERASE_STARTED_MARK, ERASE_WAIT_TIMEOUT);
      started != RC_OK) {
    return started;
  }
  if (const ResultCode done = WaitForMark(link, ERASE_DONE_MARK, ERASE_WAIT_TIMEOUT);
      done != RC_OK) {
    return done;
  }
  platform::Pause(ERASE_SETTLE_MS, link.cancel);
  return RC_OK;
}

ResultCode NandPartialErase(SerialLink& link, uint32_t start, uint32_t length) {
  const ResultCode rc = SendCommandFrame(link, FC_NandPartialErase, start, length);
  if (rc != RC_OK) return rc;
  platform::Pause(ERASE_SETTLE_MS, link.cancel);
  // Without both end marks the erase is not known to have happened.
  if (const ResultCode started = WaitForMark(link, ERASE_STARTED_MARK, ERASE_WAIT_TIMEOUT);
      started != RC_OK) {
    return started;
  }
  return WaitForMark(link, ERASE_DONE_MARK, ERASE_FINAL_TIMEOUT);
}

ResultCode NorErase(SerialLink& link, uint32_t address) {
  // Address 0 is the boot-loader area, which is half the size of the others.
  return SendCommandFrame(link, FC_NorErase, address, address == 0 ? 0x10000u : 0x20000u);
}

ResultCode QueryFlashId(SerialLink& link, bool nand) {
  const ResultCode rc = SendCommandFrame(link, nand ? FC_NandFlashId : FC_NorFlashId, 0, 0);
  platform::Pause(FLASH_ID_ANSWER_MS, link.cancel);
  return rc;
}

std::array<char, 8> DateDigits(const platform::LocalDateTime& date) {
  char text[16] = {};
  std::snprintf(text, sizeof text, "%04d%02d%02d", date.year % 10000, date.month % 100,
                date.day % 100);
  std::array<char, 8> digits{};
  for (size_t i = 0; i < digits.size(); ++i) digits[i] = text[i];
  return digits;
}

ResultCode SendDate(SerialLink& link, std::string_view date) {
  if (date.size() != 8) return RC_INVALID_ARGUMENT;
  (void)SendCommandFrame(link, FC_SetDate, 0, 0);
  platform::Pause(DATE_FRAME_PAUSE_MS, link.cancel);
  const ResultCode rc =
      LinkSend(link, reinterpret_cast<const uint8_t*>(date.data()), date.size(), FRAME_TIMEOUT);
  platform::Pause(DATE_DIGITS_PAUSE_MS, link.cancel);
  return rc;
}

ResultCode SetTargetBaudRate(SerialLink& link, BaudCode code, bool raising) {
  const ResultCode rc = SendCommandFrame(link, FC_SetBaudRate, code, raising ? 1u : 0u);
  platform::Pause(SET_BAUD_RATE_PAUSE_MS, link.cancel);
  return rc;
}

ResultCode SendReconnect(SerialLink& link) {
  return SendCommandFrame(link, FC_Reconnect, 0, 0);
}

ResultCode RebootTarget(SerialLink& link) {
  const ResultCode rc = SendCommandFrame(link, FC_Reboot, 0, 0);
  platform::Pause(REBOOT_PAUSE_MS, link.cancel);
  return rc;
}

ResultCode SendHvzFormatSetting(SerialLink& link) {
  const ResultCode rc =
      SendCommandFrame(link, FC_HvzFormatSetting, HVZ_FORMAT_START, HVZ_FORMAT_LENGTH);
  platform::Pause(HVZ_FORMAT_SETTING_PAUSE_MS, link.cancel);
  return rc;
}

ResultCode SendRkdFormatSetting(SerialLink& link) {
  const ResultCode rc = SendCommandFrame(link, FC_RkdFormatSetting, 0, 0);
  platform::Pause(RKD_FORMAT_SETTING_PAUSE_MS, link.cancel);
  return rc;
}

ResultCode SendFsCommand(SerialLink& link, uint32_t code) {
  return SendCommandFrame(link, code, 0, 0);
}

}  // namespace qnv
