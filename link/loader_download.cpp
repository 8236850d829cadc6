/*
 * Downloads the programs the phone runs before flashing: the speed-stage program, the boot loader,
 * and the preboot or a flash driver. Each public entry checks the link's BaudCode, opens the port
 * without parity, runs one private exchange and closes the port on every path. The speed stage and
 * drivers start at 115,200; the boot loader runs at the link's own speed. FindFlashType maps a
 * flash-id answer to a row of kFlashTypes.
 */
#include "link/loader_download.h"

#include "link/command_frame.h"
#include "link/flash_commands.h"
#include "link/protocol_timings.h"
#include "link/transfer.h"
#include "platform/clock.h"
#include "platform/debug_trace.h"

namespace qnv {

namespace {

// Answers of the speed-stage program.
constexpr uint8_t SPEED_STAGE_READY = 0x91;
// Sent by the speed stage after it has taken the code byte.
constexpr uint8_t SPEED_STAGE_SWITCHED = 0x92;
// The boot loader dialogue starts with 'Z'; the phone answers 0xA5.
constexpr uint8_t BOOTLOADER_START = 'Z';
constexpr uint8_t BOOTLOADER_ASK_HEADER = 0xA5;

// Rows are searched in order; the first row whose code matches wins.
constexpr FlashType kFlashTypes[] = {
    {0x10, "NRX7731TB 256", false}, {0x11, "NRX7731BB 256", false}, {0x26, "MLC NOR 512", false},
    {0x14, "TR14", true},           {0x24, "TR24", true},           {0x34, "TR34", true},
    {0x55, "NF5616A01B 256", true}, {0x56, "NF1216A02B 512", true},
};

ResultCode Send(SerialLink& link, const LoaderImage& image) {
  return LinkSend(link, image.Data(), image.Length(), LOADER_IMAGE_TIMEOUT);
}

// Sends the image, expects SPEED_STAGE_READY, sends the selected BaudCode value as one byte, then
// expects SPEED_STAGE_SWITCHED. Any other answer gives RC_SYNC_ERROR.
ResultCode SpeedStageExchange(SerialLink& link, BaudCode selected) {
  if (const ResultCode rc = Send(link, SpeedStageImage); rc != RC_OK) return rc;
  uint8_t answer = 0;
  if (const ResultCode rc = ReceiveByte(link, &answer, LOADER_IMAGE_TIMEOUT); rc != RC_OK)
    return rc;
  if (answer != SPEED_STAGE_READY) return RC_SYNC_ERROR;
  // The link's code is set to the selected speed before the code byte goes out.
  link.baudCode = selected;
  if (const ResultCode rc = SendByte(link, selected, LOADER_IMAGE_TIMEOUT); rc != RC_OK) return rc;
  if (const ResultCode rc = ReceiveByte(link, &answer, LOADER_IMAGE_TIMEOUT); rc != RC_OK)
    return rc;
  return answer == SPEED_STAGE_SWITCHED ? RC_OK : RC_SYNC_ERROR;
}

// After 'Z', each status byte from the phone picks the host's next step until FP_Finished or an
// error.
ResultCode BootloaderExchange(SerialLink& link, uint32_t address) {
  const LoaderImage& image = BootloaderImage;
  if (const ResultCode rc = SendByte(link, BOOTLOADER_START); rc != RC_OK) return rc;
  for (;;) {
    uint8_t status = 0;
    if (const ResultCode rc = ReceiveByte(link, &status); rc != RC_OK) return rc;
    ResultCode rc = RC_OK;
    switch (status) {
      case BOOTLOADER_ASK_HEADER: {
        uint8_t header[8];
        // The header is the address word then the image length, both big-endian; an address of
        // 0x00100000 goes as 00 10 00 00.
        PutBigEndian32(header, address);
        PutBigEndian32(header + 4, image.Length());
        rc = LinkSend(link, header, sizeof header, LOADER_IMAGE_TIMEOUT);
        break;
      }
      case FP_ImageOK:
      case FP_SectorOK:
        rc = SendByte(link, FP_Ack);
        break;
      case FP_ReturnBlockSize: {
        // The boot loader always goes whole, whatever block size is asked.
        uint32_t ignored = 0;
        rc = ReceiveWord(link, &ignored);
        // The whole image goes first, then a one-byte sum of it.
        if (rc == RC_OK) rc = Send(link, image);
        if (rc == RC_OK) {
          // Paced as over the cable, whatever the link mode.
          const uint8_t sum = ByteSum(LINK_UART, image.Data(), image.Length(), link.cancel);
          rc = SendByte(link, sum);
        }
        break;
      }
      case FP_Resend:
        // A resend repeats the whole image without the sum byte.
        rc = Send(link, image);
        break;
      case FP_AddrWrong:
      case FP_ImageTooLarge:
        return RC_INVALID_IMAGE_ADDRESS;
      case FP_Failed:
        return RC_SYNC_ERROR;
      case FP_Finished:
        return RC_OK;
      default:
        return RC_INTERNAL_ERROR;
    }
    // Any failed send or receive in a step ends the dialogue with its code.
    if (rc != RC_OK) return rc;
  }
}

// Sends the image, then, for a driver, waits for it to start and asks its flash type.
ResultCode DriverExchange(SerialLink& link, uint8_t kind, const LoaderImage& image,
                          uint8_t* flashType) {
  if (const ResultCode rc = Send(link, image); rc != RC_OK) return rc;
  // The preboot is only sent and given time to settle; no flash query follows and *flashType is
  // left as it was.
  if (kind == LOAD_PREBOOT) {
    platform::Pause(PREBOOT_SETTLE_MS, link.cancel);
    return RC_OK;
  }
  platform::Pause(DRIVER_START_MS, link.cancel);
  // A lost query shows up as a missing answer.
  (void)QueryFlashId(link, kind == LOAD_NAND_DRIVER);
  // A missing answer leaves the type unknown rather than the last one seen;
  // the driver runs all the same, so the exchange still succeeds.
  uint8_t answer = FLASH_TYPE_UNKNOWN;
  if (ReceiveByte(link, &answer, LOADER_IMAGE_TIMEOUT) != RC_OK) answer = FLASH_TYPE_UNKNOWN;
  // A device that went away did not take the driver, whatever was sent.
  if (link.PortGone()) return RC_COM_PORT_ERROR;
  if (flashType) *flashType = answer;
  return RC_OK;
}

}  // namespace

// FLASH_TYPE_UNKNOWN has no row, so it maps to null.
const FlashType* FindFlashType(uint8_t code) {
  for (const FlashType& type : kFlashTypes) {
    if (type.code == code) return &type;
  }
  return nullptr;
}

// The selected speed is read before being replaced by 115,200 for the download.
ResultCode DownloadSpeedStage(SerialLink& link) {
  const BaudCode selected = link.baudCode;
  ResultCode rc = RC_INVALID_VALUE;
  if (IsOfferedSpeed(selected)) {
    link.baudCode = BAUD_115200;
    rc = PortOpen(link, LinkParity::None);
    if (rc == RC_OK) rc = SpeedStageExchange(link, selected);
  }
  PortClose(link);
  return rc;
}

// Unlike the other downloads, link.baudCode is not changed.
ResultCode TOOL_DownloadImage(SerialLink& link, uint32_t address) {
  platform::DebugTrace("Updater: Entering TOOL_DownloadImage");
  ResultCode rc = RC_INVALID_VALUE;
  if (IsOfferedSpeed(link.baudCode)) {
    rc = PortOpen(link, LinkParity::None);
    if (rc == RC_OK) rc = BootloaderExchange(link, address);
  }
  PortClose(link);
  return rc;
}

// An unknown kind has no image and gives RC_INVALID_VALUE without the port being opened.
ResultCode DownloadDriverImage(SerialLink& link, uint8_t kind, uint8_t* flashType) {
  const LoaderImage* image = LoaderImageOf(kind);
  ResultCode rc = RC_INVALID_VALUE;
  if (image && IsOfferedSpeed(link.baudCode)) {
    link.baudCode = BAUD_115200;
    rc = PortOpen(link, LinkParity::None);
    if (rc == RC_OK) rc = DriverExchange(link, kind, *image, flashType);
  }
  platform::DebugTrace("Updater: Closing ComPort");
  PortClose(link);
  return rc;
}

}  // namespace qnv
