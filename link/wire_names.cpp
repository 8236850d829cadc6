/*
 * Names the bytes of one port call for the wire trace. WireFrameName takes a 16-byte host-to-phone
 * call as a command frame only when it has the trailer and 0xFFFF in the upper half of its code,
 * and names it through CommandCodeName. A call of one byte, asked for alone, is named by direction
 * through HostByteName or PhoneByteName. Everything else stays unnamed data. Both
 * StartNamedWireTrace overloads install WireFrameName as the namer before they start the trace.
 */
#include "link/wire_names.h"

#include "link/boot_handshake.h"
#include "link/command_frame.h"

namespace qnv {

namespace {

using platform::WireDirection;

// Only FP_Ack, FP_UsbFinish and DOWNLOAD_START are known as lone host bytes; any other value is
// data and gets no name.
const char* HostByteName(uint8_t byte) {
  switch (byte) {
    case FP_Ack:
      return "FP_Ack";
    case FP_UsbFinish:
      return "FP_UsbFinish";
    case DOWNLOAD_START:
      return "DOWNLOAD_START";
    default:
      return nullptr;
  }
}

const char* PhoneByteName(uint8_t byte) {
  switch (byte) {
    case FP_ImageOK:
      return "FP_ImageOK";
    case FP_SectorOK:
      return "FP_SectorOK";
    case FP_Failed:
      return "FP_Failed";
    case FP_Finished:
      return "FP_Finished";
    case FP_Resend:
      return "FP_Resend";
    case FP_AddrWrong:
      return "FP_AddrWrong";
    case FP_ImageTooLarge:
      return "FP_ImageTooLarge";
    case FP_ReturnBlockSize:
      return "FP_ReturnBlockSize";
    case BOOT_SIGNAL:
      return "BOOT_SIGNAL";
    // The phone echoes DOWNLOAD_START back, so the same value appears in both tables; the added
    // word "echo" tells the two directions apart in the trace.
    case DOWNLOAD_START:
      return "DOWNLOAD_START echo";
    default:
      return nullptr;
  }
}

}  // namespace

// Returns string literals, so a caller may keep the pointer; null lets WireFrameName fall back to
// "FC_unknown".
const char* CommandCodeName(uint32_t code) {
  switch (code) {
    case FC_NorProgram:
      return "FC_NorProgram";
    case FC_NorRead:
      return "FC_NorRead";
    case FC_NorErase:
      return "FC_NorErase";
    case FC_NorFlashId:
      return "FC_NorFlashId";
    case FC_NandProgram:
      return "FC_NandProgram";
    case FC_NandRead:
      return "FC_NandRead";
    case FC_NandEraseAll:
      return "FC_NandEraseAll";
    case FC_NandFlashId:
      return "FC_NandFlashId";
    case FC_HvzFormatSetting:
      return "FC_HvzFormatSetting";
    case FC_NandPartialErase:
      return "FC_NandPartialErase";
    case FC_RkdFormatSetting:
      return "FC_RkdFormatSetting";
    case FC_SetBaudRate:
      return "FC_SetBaudRate";
    case FC_Reconnect:
      return "FC_Reconnect";
    case FC_Reboot:
      return "FC_Reboot";
    case FC_SetDate:
      return "FC_SetDate";
    case FC_HvzMount:
      return "FC_HvzMount";
    case FC_HvzSetTime:
      return "FC_HvzSetTime";
    case FC_HvzCreateDir:
      return "FC_HvzCreateDir";
    case FC_HvzVersion:
      return "FC_HvzVersion";
    case FC_HvzReleaseVersion:
      return "FC_HvzReleaseVersion";
    case FC_HvzNoReleaseVersion:
      return "FC_HvzNoReleaseVersion";
    case FC_HvzCreateFile:
      return "FC_HvzCreateFile";
    case FC_HvzFileData:
      return "FC_HvzFileData";
    case FC_HvzFormat:
      return "FC_HvzFormat";
    case FC_HvzComplete:
      return "FC_HvzComplete";
    case FC_HvzUnmount:
      return "FC_HvzUnmount";
    case FC_HvzStatusCheck:
      return "FC_HvzStatusCheck";
    case FC_HvzImageChecksum:
      return "FC_HvzImageChecksum";
    default:
      return nullptr;
  }
}

const char* WireFrameName(WireDirection direction, const uint8_t* bytes, size_t count,
                          size_t requested) {
  // A 16-byte call from the phone is not tried as a frame; it goes on to the one-byte test, which
  // leaves it unnamed.
  if (direction == WireDirection::ToPhone && count == COMMAND_FRAME_SIZE) {
    const CommandFrame frame = CommandFrame::Decode(bytes);
    // A 16-byte host write that fails either test is left unnamed rather than named "FC_unknown";
    // only a well-formed frame with an unlisted code gets that name.
    if (frame.trailer == FRAME_TRAILER && (frame.code >> 16) == 0xFFFF) {
      const char* name = CommandCodeName(frame.code);
      return name != nullptr ? name : "FC_unknown";
    }
    return nullptr;
  }
  // A byte in the middle of a word or a block is data, whatever its value.
  if (count != 1 || requested != 1) return nullptr;
  return direction == WireDirection::ToPhone ? HostByteName(bytes[0]) : PhoneByteName(bytes[0]);
}

bool StartNamedWireTrace(const std::string& path, std::string* error) {
  // The namer is set before the trace starts, so that the first traced call is already named.
  platform::SetWireFrameNamer(&WireFrameName);
  return platform::StartWireTrace(path, error);
}

void StartNamedWireTrace(std::unique_ptr<platform::OutputSink> sink) {
  platform::SetWireFrameNamer(&WireFrameName);
  platform::StartWireTrace(std::move(sink));
}

}  // namespace qnv
