#include "link/loader_download.h"

#include <cstdio>
#include <string>

#include "link/command_frame.h"
#include "link/flash_commands.h"
#include "link/protocol_timings.h"
#include "link/transfer.h"
#include "platform/clock.h"
#include "platform/debug_trace.h"

namespace qnv {

std::atomic<uint8_t> FlashTypeByte{0};

namespace {

// Answers of the speed-stage program.
constexpr uint8_t SPEED_STAGE_READY = 0x91;
constexpr uint8_t SPEED_STAGE_SWITCHED = 0x92;
// The boot loader dialogue starts with 'Z'; the phone answers 0xA5.
constexpr uint8_t BOOTLOADER_START = 'Z';
constexpr uint8_t BOOTLOADER_ASK_HEADER = 0xA5;

constexpr FlashType kFlashTypes[] = {
    {0x10, "NRX7731TB 256", IDC_NOR_STATUS},   {0x11, "NRX7731BB 256", IDC_NOR_STATUS},
    {0x26, "MLC NOR 512", IDC_NOR_STATUS},     {0x14, "TR14", IDC_NAND_STATUS},
    {0x24, "TR24", IDC_NAND_STATUS},           {0x34, "TR34", IDC_NAND_STATUS},
    {0x55, "NF5616A01B 256", IDC_NAND_STATUS}, {0x56, "NF1216A02B 512", IDC_NAND_STATUS},
};

ResultCode Send(SerialLink& link, const LoaderImage& image) {
  return LinkSend(link, image.Data(), image.Length(), LOADER_IMAGE_TIMEOUT);
}

std::string ElapsedText(const char* format, double seconds) {
  char text[64];
  std::snprintf(text, sizeof text, format, seconds);
  return text;
}

double SecondsSince(uint64_t startMs) {
  return static_cast<double>(platform::MonotonicMs() - startMs) * 0.001;
}

void AddElapsed(Session& session, double seconds) {
  double total = session.totalElapsedSeconds.load();
  while (!session.totalElapsedSeconds.compare_exchange_weak(total, total + seconds)) {
  }
}

ResultCode SpeedStageExchange(SerialLink& link, BaudCode selected) {
  if (const ResultCode rc = Send(link, SpeedStageImage); rc != RC_OK) return rc;
  uint8_t answer = 0;
  if (const ResultCode rc = ReceiveByte(link, &answer, LOADER_IMAGE_TIMEOUT); rc != RC_OK)
    return rc;
  if (answer != SPEED_STAGE_READY) return RC_SYNC_ERROR;
  link.baudCode = selected;
  if (const ResultCode rc = SendByte(link, selected, LOADER_IMAGE_TIMEOUT); rc != RC_OK) return rc;
  if (const ResultCode rc = ReceiveByte(link, &answer, LOADER_IMAGE_TIMEOUT); rc != RC_OK)
    return rc;
  return answer == SPEED_STAGE_SWITCHED ? RC_OK : RC_SYNC_ERROR;
}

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
        if (rc == RC_OK) rc = Send(link, image);
        if (rc == RC_OK) {
          // Paced as over the cable, whatever the link mode.
          const uint8_t sum = ByteSum(LINK_UART, image.Data(), image.Length(), link.cancel);
          rc = SendByte(link, sum);
        }
        break;
      }
      case FP_Resend:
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
    if (rc != RC_OK) return rc;
  }
}

ResultCode DriverExchange(SerialLink& link, uint8_t kind, const LoaderImage& image) {
  if (const ResultCode rc = Send(link, image); rc != RC_OK) return rc;
  if (kind == LOAD_PREBOOT) {
    platform::Pause(PREBOOT_SETTLE_MS, link.cancel);
    return RC_OK;
  }
  platform::Pause(DRIVER_START_MS, link.cancel);
  QueryFlashId(link, kind == LOAD_NAND_DRIVER);
  // A missing answer leaves the type unknown rather than the last one seen.
  FlashTypeByte = FLASH_TYPE_UNKNOWN;
  uint8_t answer = FLASH_TYPE_UNKNOWN;
  if (ReceiveByte(link, &answer, LOADER_IMAGE_TIMEOUT) == RC_OK) FlashTypeByte = answer;
  return RC_OK;
}

void ShowLoaderFailure(OperatorView& view, ResultCode rc) {
  view.ShowMessage(ResultCodeText(rc), "Downloading Failure");
}

}  // namespace

const FlashType* FindFlashType(uint8_t code) {
  for (const FlashType& type : kFlashTypes) {
    if (type.code == code) return &type;
  }
  return nullptr;
}

bool ShowFlashType(OperatorView& view, uint8_t code) {
  const FlashType* type = FindFlashType(code);
  if (!type) return false;
  // The blue style of the box the byte names.
  view.SetStatusBox(type->name, type->box == IDC_NOR_STATUS ? 1 : 2);
  return true;
}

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

ResultCode DownloadDriverImage(SerialLink& link, uint8_t kind) {
  const LoaderImage* image = LoaderImageOf(kind);
  ResultCode rc = RC_INVALID_VALUE;
  if (image && IsOfferedSpeed(link.baudCode)) {
    link.baudCode = BAUD_115200;
    rc = PortOpen(link, LinkParity::None);
    if (rc == RC_OK) rc = DriverExchange(link, kind, *image);
  }
  platform::DebugTrace("Updater: Closing ComPort");
  PortClose(link);
  return rc;
}

// The end both driver steps share: the flash type (an unknown type does not
// stop the job: the driver runs all the same), the step's elapsed time and
// the driver now running.
static bool FinishDriverStep(Session& session, uint64_t start, uint8_t driver) {
  OperatorView& view = *session.view;
  if (ShowFlashType(view, FlashTypeByte.load())) {
    view.AppendLogColor("OK\n", LOG_MARK_BLUE);
  } else {
    view.AppendLogColor("FAIL\n", LOG_RED);
  }
  const double seconds = SecondsSince(start);
  AddElapsed(session, seconds);
  view.AppendLogColor(ElapsedText("    ( Elapsed Time : %5.1fs)\n", seconds), LOG_RED);
  DriverState = driver;
  return true;
}

bool NorDriverDownload(Session& session) {
  OperatorView& view = *session.view;
  SerialLink& link = session.connectionLink;
  view.AppendLogColor("\n\n  * NOR Flash Driver Download", LOG_RED);
  const uint64_t start = platform::MonotonicMs();
  view.AppendLog("\n     NOR Flash driver Downloading\t\t> > > ");
  if (const ResultCode rc = DownloadDriverImage(link, LOAD_NOR_DRIVER); rc != RC_OK) {
    ShowLoaderFailure(view, rc);
    view.AppendLogColor("FAIL\n", LOG_RED);
    view.AppendLogColor("\n   Turn On/Off the target phone!!!\n", LOG_RED);
    view.EnterDisconnectedState();
    return false;
  }
  view.AppendLogColor("OK\n", LOG_MARK_BLUE);
  view.AppendLog("     Flash type Checking\t\t\t> > > ");
  platform::Pause(NOR_TYPE_CHECK_PAUSE_MS, link.cancel);
  return FinishDriverStep(session, start, DRIVER_NOR);
}

bool NandDriverDownload(Session& session) {
  OperatorView& view = *session.view;
  SerialLink& link = session.connectionLink;
  auto fail = [&view](ResultCode rc) {
    ShowLoaderFailure(view, rc);
    view.AppendLogColor("FAIL\n", LOG_RED);
    view.AppendLogColor("\n  Turn On/Off the target phone!!!\n", LOG_RED);
    view.EnterIdleState();
    return false;
  };
  view.AppendLogColor("\n\n  * NAND Flash Driver Download", LOG_RED);
  view.AppendLog("\n     preboot downloading\t\t\t> > > ");
  const uint64_t start = platform::MonotonicMs();
  if (const ResultCode rc = DownloadDriverImage(link, LOAD_PREBOOT); rc != RC_OK) return fail(rc);
  view.AppendLogColor("OK\n", LOG_MARK_BLUE);
  // Only has to pass the speed check; the driver goes at 115,200 anyway.
  link.baudCode = session.ChosenBaudCode();
  view.AppendLog("     NAND Flash driver downloading\t\t> > > ");
  if (const ResultCode rc = DownloadDriverImage(link, LOAD_NAND_DRIVER); rc != RC_OK)
    return fail(rc);
  view.AppendLogColor("OK\n", LOG_MARK_BLUE);
  view.AppendLog("     Flash Type Checking\t\t\t> > > ");
  platform::Pause(NAND_TYPE_CHECK_PAUSE_MS, link.cancel);
  return FinishDriverStep(session, start, DRIVER_NAND);
}

void BootloaderDownload(Session& session) {
  OperatorView& view = *session.view;
  SerialLink& link = session.connectionLink;
  view.ShowAppMessage("Bootloader Download available in UART Comport");
  view.EnterBusyState();

  link.Reset();
  link.portName = session.PortName();
  link.baudCode = session.ChosenBaudCode();

  static constexpr const char* kSpeedTexts[] = {"115k", "460k", "921k"};
  const char* rule =
      "-----------------------------------------------------------------------------\n";
  view.AppendLogColor(std::string(rule) + "  Bootloader Download mode ", LOG_BLUE);
  if (session.speedIndex >= 0 && session.speedIndex <= 2) {
    view.AppendLogColor("( COM" + std::to_string(session.comPortIndex + 1) +
                            "  BaudRate : " + kSpeedTexts[session.speedIndex] + " )\n" + rule,
                        LOG_BLUE);
  }
  view.AppendLog("  bootloader.img Downloading.........");

  const uint64_t start = platform::MonotonicMs();
  if (const ResultCode rc = DownloadSpeedStage(link); rc != RC_OK) {
    ShowLoaderFailure(view, rc);
    view.AppendLogColor("FAIL\n", LOG_RED);
    view.AppendLogColor("\n  Turn On/Off the target phone!!!\n", LOG_RED);
    view.EnterDisconnectedState();
    return;
  }
  view.AppendLogColor("OK\n", LOG_MARK_BLUE);
  view.AppendLog("\n  Now Bootloader Downloading........");
  platform::Pause(SPEED_STAGE_SWITCH_MS, link.cancel);

  if (const ResultCode rc = TOOL_DownloadImage(link, BOOTLOADER_ADDRESS_WORD); rc != RC_OK) {
    view.AppendLogColor("FAIL\n", LOG_RED);
    ShowLoaderFailure(view, rc);
    view.AppendLogColor("\n  Turn On/Off the target phone!!!\n", LOG_RED);
  } else {
    view.AppendLogColor("OK\n", LOG_BLUE);
    view.AppendLogColor(ElapsedText("\n (Total Elapsed Time : %5.1fs)\n\n", SecondsSince(start)),
                        LOG_RED);
    DriverState = DRIVER_NONE;
  }
  view.EnterDisconnectedState();
}

}  // namespace qnv
