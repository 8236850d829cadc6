#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/event_log.h"
#include "sim/file_system.h"
#include "sim/flash_store.h"
#include "sim/sim_options.h"

namespace qnv::sim {

// What the tool's side of the line is set to.
struct HostLine {
  bool known = false;
  uint32_t speed = 0;
  bool parityCheck = false;
};

// The phone as a byte-in, bytes-out state machine: boot code, the target
// programs it takes, the flash drivers and the USB flash loader. Time is
// given by the caller in milliseconds of phone time (already unscaled), so
// the machine runs the same with or without a port and without waiting.
// Not thread-safe: one owner feeds it.
class PhoneCore {
 public:
  PhoneCore(const SimOptions& options, FlashStore& flash, FileSystemModel& fs, EventLog& log);

  // Switches the phone on (restarts it when it runs). Over USB the port
  // appears usbAppearMs later and the boot code signals once it is opened.
  void PowerOn(double nowMs);
  void PowerOff();
  // The tool opened the port. `handshake`: with parity checking, as it does
  // only for the boot handshake; with PowerOn::OnOpen this switches the
  // phone on (restarts it).
  void PortOpened(double nowMs, bool handshake);
  void PortClosed(double nowMs);

  // Bytes from the tool; `line` is what the tool's side is set to, when
  // known: bytes fed while the speed differs from the phone's are logged
  // (and dropped with strictLine).
  void Feed(const uint8_t* data, size_t n, double nowMs, const HostLine& line = {});
  // Time-driven output (the boot signal) and the end of the boot window.
  void Tick(double nowMs);
  // The boot window lasts at least this long (phone ms), from its next
  // start on: its owner keeps a short time scale from shortening the wait
  // for the tool's answer below what a busy machine may hold it back.
  void SetShortestBootWindow(double phoneMs) { shortestBootWindowMs_ = phoneMs; }
  // Bytes the phone sends, in order, since the last call.
  std::vector<uint8_t> TakeOutput();

  // Whether the port exists now (a USB port only while the phone runs).
  bool PortWanted(double nowMs) const;
  // True once when a hang-up fault fires: the port must disappear.
  bool TakeHangUp();

  // True once after the file system was unmounted (time to export it).
  bool TakeFsChanged();

  uint32_t LineSpeed() const { return speed_; }
  bool EvenParity() const { return mode_ == Mode::BootWindow; }
  std::string StateName() const;
  int64_t BytesIn() const { return bytesIn_; }

 private:
  enum class Mode {
    Off,
    BootWindow,
    NormalBoot,
    BootCode,
    SpeedStage,
    NorDriver,
    NandDriver,
    UsbLoader,
    Stopped
  };
  enum class Want {
    Default,    // per mode: a boot byte, an image header, a 'Z', a frame
    ImageBody,  // rest of an image
    SpeedCode,  // speed stage: the BaudCode byte
    BlAddressLength,
    BlAck,    // FP_Ack after FP_ImageOK
    BlImage,  // boot loader, with checksum byte unless resent
    BlSectorAck,
    NorBlock,  // block and checksum byte
    NandAck,
    NandBlock,  // block (and spare) and checksum byte
    NandSectorAck,
    UsbFinish,
    ReadAck,
    ReadSectorAck,
    Date,
    FsRecord,  // fixed-size record of a file-system command
    FsNameLength,
    FsName,
    FsChunk,
  };

  size_t Needed() const;
  void Handle(const uint8_t* data, size_t n);
  void Process(const uint8_t* data, size_t n, const HostLine& line);
  void HandleDefault(const uint8_t* data, size_t n);
  void HandleFrame(const uint8_t* frame);
  void HandleFsCommand(uint32_t code);
  // One handler per Want: each takes exactly Needed() bytes.
  void OnSpeedCode(const uint8_t* data);
  void OnBootLoaderAnnounce(const uint8_t* data);
  void OnAck(Want acked, const uint8_t* data);
  void OnBootLoaderImage(const uint8_t* data);
  void OnNorBlock(const uint8_t* data);
  void OnNandBlock(const uint8_t* data);
  void OnUsbFinish(const uint8_t* data);
  void OnDate(const uint8_t* data);
  void OnFsRecord(const uint8_t* data, size_t n);
  void OnFsNameLength(const uint8_t* data, size_t n);
  void OnFsName(const uint8_t* data, size_t n);
  void OnFsChunk(const uint8_t* data, size_t n);
  void RunImage();
  void NextNorBlock();
  void NextNandBlock();
  void NextReadBlock();
  void FinishFile();
  void FlipAfterWrite(FlashArray& flash);

  void Send(uint8_t byte);
  void SendWord(uint32_t word);
  void Send(const uint8_t* data, size_t n);
  void Note(const std::string& kind, const std::string& text);
  void Stop(const std::string& kind, const std::string& why);
  void EnterDriver(Mode mode, const char* name);
  bool FaultAt(int faultBlock, bool* fired) const;
  uint32_t BlockSize(uint32_t preferred) const;
  bool Accepts(uint32_t code) const;

  const SimOptions& options_;
  FlashStore& flash_;
  FileSystemModel& fs_;
  EventLog& log_;

  Mode mode_ = Mode::Off;
  std::string stopReason_;
  Want want_ = Want::Default;
  std::vector<uint8_t> in_;
  std::vector<uint8_t> out_;
  int64_t bytesIn_ = 0;
  double nowMs_ = 0;
  uint64_t generation_ = 0;  // counts restarts and refusals
  uint32_t speed_ = 115200;
  bool hangUpPending_ = false;
  bool hungUp_ = false;
  std::string lastLineProblem_;

  // Boot window.
  bool bootStarted_ = false;
  double bootEndMs_ = 0;
  double shortestBootWindowMs_ = 0;
  double nextSignalMs_ = 0;
  int noiseLeft_ = 0;
  uint32_t noiseState_ = 0x2545F491;
  double usbAppearMs_ = 0;
  bool usbOpenedOnce_ = false;

  // Image upload.
  const void* image_ = nullptr;  // wire::ImageShape of the image coming in
  uint32_t imageLeft_ = 0;
  bool prebootRan_ = false;

  // Boot-loader dialogue.
  uint32_t blLength_ = 0;
  bool blResent_ = false;

  // Block transfers.
  uint32_t code_ = 0;
  uint32_t address_ = 0;
  uint32_t left_ = 0;
  uint32_t block_ = 0;       // data bytes of the current block
  uint32_t blockExtra_ = 0;  // spare bytes after them (raw NAND)
  int blockIndex_ = 0;
  uint32_t sectionSum_ = 0;
  bool raw_ = false;
  bool rawRead_ = false;  // a NAND read from the whole-flash address: spare bytes too
  uint32_t programStart_ = 0;
  bool firedFlip_ = false;
  bool firedResend_ = false;
  bool firedEcho_ = false;
  bool firedFail_ = false;

  // File-system conversation.
  uint32_t fsCode_ = 0;
  uint32_t fsNeed_ = 0;
  std::string fsFile_;
  std::vector<uint8_t> fsFileData_;
  uint32_t fsFileLeft_ = 0;
  bool fsFileOpen_ = false;
  uint32_t fsCrc_ = 0;
  uint8_t fsLengthSum_ = 0;
  bool fsChanged_ = false;
};

}  // namespace qnv::sim
