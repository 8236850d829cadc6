/*
 * Simulates the phone's side of the download protocol as a byte-driven state machine. mode_ says
 * which program runs (boot window, boot code, speed stage, a flash driver or the USB loader), and
 * want_ says what the next input is, with Needed giving its size. Process buffers input in in_ and
 * hands each complete piece to Handle, which resets want_ and dispatches; the handlers queue
 * answers in out_ for TakeOutput. Flash contents go to the shared FlashStore, file-system commands
 * to the FileSystemModel, and each step is logged. Tick drives the boot window's timed signalling,
 * and most configured faults fire once, at a chosen block index or input byte count.
 */
#include "sim/phone_core.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>

#include "sim/phone_protocol.h"
#include "sim/simulator.h"

namespace qnv::sim {

using namespace wire;

namespace {

// Big-endian 32-bit word: bytes 12 34 56 78 read as 0x12345678.
uint32_t Word(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// Sum modulo 256: bytes 0xFF and 0x02 give 0x01.
uint8_t ByteSum(const uint8_t* data, size_t n) {
  unsigned sum = 0;
  for (size_t i = 0; i < n; ++i) sum += data[i];
  return static_cast<uint8_t>(sum);
}

std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

// Restores the type of image_, which holds RecogniseImageHeader's result.
const ImageShape* Shape(const void* p) {
  return static_cast<const ImageShape*>(p);
}

}  // namespace

PhoneCore::PhoneCore(const SimOptions& options, FlashStore& flash, FileSystemModel& fs,
                     EventLog& log)
    : options_(options), flash_(flash), fs_(fs), log_(log) {}

void PhoneCore::Note(const std::string& kind, const std::string& text) {
  log_.Add(kind, text);
}

// Bumps generation_ so Process drops any input queued behind the refused piece; the kind becomes
// what StateName reports. Unsent output in out_ is kept.
void PhoneCore::Stop(const std::string& kind, const std::string& why) {
  mode_ = Mode::Stopped;
  ++generation_;
  stopReason_ = kind;
  want_ = Want::Default;
  in_.clear();
  Note(kind, why + "; the phone stays silent");
}

// Each power-on restarts the protocol at 115200 bit/s with a fresh noise count. The fired flags of
// the block faults are not reset, so those faults fire only once for each core.
void PhoneCore::PowerOn(double nowMs) {
  Note("power", mode_ == Mode::Off ? "on" : "restart");
  ++generation_;
  mode_ = Mode::BootWindow;
  want_ = Want::Default;
  in_.clear();
  speed_ = 115200;
  prebootRan_ = false;
  hungUp_ = false;
  hangUpPending_ = false;
  noiseLeft_ = options_.faults.noiseBytes;
  lastLineProblem_.clear();
  // Over UART the boot window starts now; over USB it waits until the port has appeared and is
  // first opened, in PortOpened.
  if (options_.cable == Cable::Usb) {
    usbAppearMs_ = nowMs + options_.usbAppearMs;
    usbOpenedOnce_ = false;
    bootStarted_ = false;
  } else {
    bootStarted_ = true;
    // The window lasts at least shortestBootWindowMs_, whatever bootWindowMs asks.
    bootEndMs_ = nowMs + std::max<double>(options_.bootWindowMs, shortestBootWindowMs_);
    // The first boot signal is due at once, on the next Tick.
    nextSignalMs_ = nowMs;
  }
}

void PhoneCore::PowerOff() {
  if (mode_ != Mode::Off) Note("power", "off");
  ++generation_;
  mode_ = Mode::Off;
  want_ = Want::Default;
  in_.clear();
  // Power-off also loses unsent output, which Stop keeps.
  out_.clear();
}

void PhoneCore::PortOpened(double nowMs, bool handshake) {
  Note("port", handshake ? "opened for the handshake" : "opened");
  if (options_.cable == Cable::Uart) {
    // A UART phone powers on only for an open made for the handshake, and only when configured to
    // power on at open; a plain open changes nothing.
    if (handshake && options_.powerOn == PowerOn::OnOpen) PowerOn(nowMs);
    return;
  }
  // Over USB the boot code starts signalling once the host is there.
  if (mode_ == Mode::BootWindow && !bootStarted_ && !usbOpenedOnce_) {
    usbOpenedOnce_ = true;
    bootStarted_ = true;
    bootEndMs_ = nowMs + std::max<double>(options_.bootWindowMs, shortestBootWindowMs_);
    nextSignalMs_ = nowMs;
  }
}

void PhoneCore::PortClosed(double) {
  Note("port", "closed");
  // Nobody listens: what the phone still had to say is lost on the line.
  out_.clear();
}

bool PhoneCore::PortWanted(double nowMs) const {
  // After a hang-up fault the port stays gone until the next PowerOn clears hungUp_.
  if (hungUp_) return false;
  if (options_.cable == Cable::Uart) return true;
  if (mode_ == Mode::Off) return false;
  // A USB port exists only while powered, and only from usbAppearMs after power-on.
  return nowMs >= usbAppearMs_;
}

bool PhoneCore::TakeHangUp() {
  // Read and clear, so each hang-up is reported once.
  const bool pending = hangUpPending_;
  hangUpPending_ = false;
  return pending;
}

std::string PhoneCore::StateName() const {
  switch (mode_) {
    case Mode::Off:
      return "off";
    case Mode::BootWindow:
      return "boot-window";
    case Mode::NormalBoot:
      return "normal-boot";
    case Mode::BootCode:
      return "download";
    case Mode::SpeedStage:
      return "speed-stage";
    case Mode::NorDriver:
      return "nor-driver";
    case Mode::NandDriver:
      return "nand-driver";
    case Mode::UsbLoader:
      return "usb-loader";
    case Mode::Stopped:
      return stopReason_;
  }
  return "?";
}

void PhoneCore::Tick(double nowMs) {
  nowMs_ = nowMs;
  // Only a boot window whose signalling has started has timed work.
  if (mode_ != Mode::BootWindow || !bootStarted_) return;
  if (nowMs >= bootEndMs_) {
    mode_ = Mode::NormalBoot;
    Note("power", "boot window over; the phone boots normally and ignores the line");
    return;
  }
  // Catches up every signal due since the last Tick: with a 10 ms period and a first Tick 35 ms
  // into the window, it sends four bytes (due at 0, 10, 20 and 30) and the next is due at 40.
  while (nowMs >= nextSignalMs_) {
    // Noise bytes go first, in place of boot signals; with noiseOnly no boot signal follows them.
    if (noiseLeft_ > 0 || options_.faults.noiseOnly) {
      if (noiseLeft_ == 0) {
        // Noise only: the line goes quiet after the noise.
        nextSignalMs_ = bootEndMs_;
        return;
      }
      uint8_t noise;
      do {
        // Xorshift step. A byte is drawn again until it differs from kBootSignal, kDownloadStart
        // and 0xFF, so no noise byte equals any of them.
        noiseState_ ^= noiseState_ << 13;
        noiseState_ ^= noiseState_ >> 17;
        noiseState_ ^= noiseState_ << 5;
        noise = static_cast<uint8_t>(noiseState_);
      } while (noise == kBootSignal || noise == kDownloadStart || noise == 0xFF);
      --noiseLeft_;
      Note("fault", "noise byte " + Hex(noise));
      Send(noise);
    } else {
      Send(kBootSignal);
    }
    // A zero period is raised to 1 ms so the loop advances.
    nextSignalMs_ += std::max<uint32_t>(1, options_.bootSignalPeriodMs);
  }
}

std::vector<uint8_t> PhoneCore::TakeOutput() {
  std::vector<uint8_t> out;
  // Swapping hands over the queue and leaves out_ empty in one step.
  out.swap(out_);
  return out;
}

void PhoneCore::Send(uint8_t byte) {
  out_.push_back(byte);
}

void PhoneCore::SendWord(uint32_t word) {
  const uint8_t bytes[4] = {static_cast<uint8_t>(word >> 24), static_cast<uint8_t>(word >> 16),
                            static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)};
  Send(bytes, 4);
}

void PhoneCore::Send(const uint8_t* data, size_t n) {
  out_.insert(out_.end(), data, data + n);
}

void PhoneCore::Feed(const uint8_t* data, size_t n, double nowMs, const HostLine& line) {
  nowMs_ = nowMs;
  if (n == 0) return;
  const int64_t before = bytesIn_;
  bytesIn_ += static_cast<int64_t>(n);
  const FaultOptions& f = options_.faults;
  // Fires once, in the call whose bytes cross the limit: with a limit of 10, calls of 8 and then 4
  // bytes trigger it on the second call, and none of that call's bytes are processed.
  if (f.hangUpAfterBytes >= 0 && before < f.hangUpAfterBytes && bytesIn_ >= f.hangUpAfterBytes) {
    Note("fault",
         "hang-up after " + std::to_string(f.hangUpAfterBytes) + " bytes: the port disappears");
    PowerOff();
    hangUpPending_ = true;
    hungUp_ = true;
    return;
  }
  bool silenceNow = false;
  if (f.silenceAfterBytes >= 0 && bytesIn_ >= f.silenceAfterBytes) {
    // The bytes before the limit still count; then the phone falls silent.
    const int64_t keep = std::max<int64_t>(0, f.silenceAfterBytes - before);
    n = static_cast<size_t>(std::min<int64_t>(keep, static_cast<int64_t>(n)));
    silenceNow = true;
  }
  Process(data, n, line);
  if (silenceNow && mode_ != Mode::Stopped && mode_ != Mode::Off) {
    Stop("silent", "fault: silence after " + std::to_string(f.silenceAfterBytes) + " bytes");
  }
}

void PhoneCore::Process(const uint8_t* data, size_t n, const HostLine& line) {
  // Off, Stopped and NormalBoot ignore the line; their bytes are dropped, not queued.
  if (n == 0 || mode_ == Mode::Off || mode_ == Mode::Stopped || mode_ == Mode::NormalBoot) return;

  // Line settings are compared only over UART and when the host's settings are known; each
  // distinct mismatch is logged once, until it changes or clears.
  if (line.known && options_.cable == Cable::Uart) {
    std::string problem;
    // A host speed of 0 skips the speed check and compares parity only.
    if (line.speed != 0 && line.speed != speed_) {
      problem =
          "tool at " + std::to_string(line.speed) + " bit/s, phone at " + std::to_string(speed_);
    } else if (line.parityCheck != EvenParity()) {
      problem = std::string("tool parity ") + (line.parityCheck ? "even" : "none") + ", phone " +
                (EvenParity() ? "even" : "none");
    }
    if (!problem.empty()) {
      if (problem != lastLineProblem_) Note("line", problem);
      lastLineProblem_ = problem;
      // With strictLine the bytes are dropped whenever the host speed differs from the phone's; at
      // the same speed a parity mismatch is only logged.
      if (options_.strictLine && line.speed != speed_) {
        Note("line", "dropped " + std::to_string(n) + " bytes sent at the wrong speed");
        return;
      }
    } else {
      lastLineProblem_.clear();
    }
  }

  in_.insert(in_.end(), data, data + n);
  size_t pos = 0;
  // Parses as many whole pieces as in_ holds; a partial piece waits in in_ for the next Feed.
  while (mode_ != Mode::Stopped && mode_ != Mode::Off) {
    const size_t avail = in_.size() - pos;
    if (avail == 0) break;
    // Image bodies are counted off without copying; their content is never inspected.
    if (want_ == Want::ImageBody) {
      const size_t take = std::min<size_t>(avail, imageLeft_);
      imageLeft_ -= static_cast<uint32_t>(take);
      pos += take;
      if (imageLeft_ == 0) {
        want_ = Want::Default;
        RunImage();
      }
      continue;
    }
    const size_t need = Needed();
    if (avail < need) break;
    // Remembered so that a handler which called Stop, PowerOn or PowerOff (each bumps generation_)
    // is detected after it returns.
    const uint64_t generation = generation_;
    Handle(in_.data() + pos, need);
    pos += need;
    // A restart or refusal drops what was still queued from before it.
    if (generation != generation_) {
      in_.clear();
      return;
    }
  }
  if (mode_ == Mode::Stopped || mode_ == Mode::Off) {
    in_.clear();
  } else {
    // Consumed bytes are removed once, after the loop, leaving only a partial piece.
    in_.erase(in_.begin(), in_.begin() + static_cast<long>(pos));
  }
}

size_t PhoneCore::Needed() const {
  switch (want_) {
    case Want::Default:
      switch (mode_) {
        case Mode::BootCode:
          // Boot code reads 8-byte image headers; drivers read 16-byte command frames.
          return 8;
        case Mode::NorDriver:
        case Mode::NandDriver:
        case Mode::UsbLoader:
          return 16;
        default:
          return 1;
      }
    case Want::ImageBody:
      return 1;
    case Want::SpeedCode:
      return 1;
    case Want::BlAddressLength:
      return 8;
    case Want::BlAck:
    case Want::BlSectorAck:
    case Want::NandAck:
    case Want::NandSectorAck:
    case Want::UsbFinish:
    case Want::ReadAck:
    case Want::ReadSectorAck:
      return 1;
    case Want::BlImage:
      // Sizes include the trailing checksum byte, except for a resent boot loader image, which has
      // none.
      return blLength_ + (blResent_ ? 0 : 1);
    case Want::NorBlock:
      // A NOR block of 512 bytes needs 513 with its checksum.
      return block_ + 1;
    case Want::NandBlock:
      // A raw NAND block carries its spare bytes before the checksum.
      return block_ + blockExtra_ + 1;
    case Want::Date:
      return 8;
    case Want::FsRecord:
    case Want::FsName:
    case Want::FsChunk:
      return fsNeed_;
    case Want::FsNameLength:
      return 2;
  }
  return 1;
}

bool PhoneCore::FaultAt(int faultBlock, bool* fired) const {
  // True at the fault's block index until the fault has fired; a negative index disables it. The
  // caller sets *fired itself.
  return faultBlock >= 0 && blockIndex_ == faultBlock && !*fired;
}

uint32_t PhoneCore::BlockSize(uint32_t preferred) const {
  // The oversize fault ignores the remaining length, so the announced block may exceed left_,
  // which the callers check after announcing it.
  if (options_.faults.oversizeBlock != 0) return options_.faults.oversizeBlock;
  return std::min(preferred, left_);
}

void PhoneCore::Handle(const uint8_t* data, size_t n) {
  const Want want = want_;
  // Reset first, so a handler that sets no new want_ returns to the mode's default input.
  want_ = Want::Default;
  switch (want) {
    case Want::Default:
      HandleDefault(data, n);
      return;
    case Want::ImageBody:
      return;  // taken by Process without a copy
    case Want::SpeedCode:
      OnSpeedCode(data);
      return;
    case Want::BlAddressLength:
      OnBootLoaderAnnounce(data);
      return;
    case Want::BlAck:
    case Want::BlSectorAck:
    case Want::NandAck:
    case Want::NandSectorAck:
    case Want::ReadAck:
    case Want::ReadSectorAck:
      OnAck(want, data);
      return;
    case Want::BlImage:
      OnBootLoaderImage(data);
      return;
    case Want::NorBlock:
      OnNorBlock(data);
      return;
    case Want::NandBlock:
      OnNandBlock(data);
      return;
    case Want::UsbFinish:
      OnUsbFinish(data);
      return;
    case Want::Date:
      OnDate(data);
      return;
    case Want::FsRecord:
      OnFsRecord(data, n);
      return;
    case Want::FsNameLength:
      OnFsNameLength(data, n);
      return;
    case Want::FsName:
      OnFsName(data, n);
      return;
    case Want::FsChunk:
      OnFsChunk(data, n);
      return;
  }
}

// Speed stage: the BaudCode byte that switches the line.
void PhoneCore::OnSpeedCode(const uint8_t* data) {
  // A zero speed means the code is not known.
  const uint32_t speed = SpeedOfCode(data[0]);
  if (speed == 0) {
    Stop("refused", "speed stage: unknown speed code " + Hex(data[0]));
    return;
  }
  Send(kSpeedStageSwitched);
  speed_ = speed;
  // From now on HandleDefault waits in SpeedStage for kBootLoaderStart.
  mode_ = Mode::SpeedStage;
  Note("speed", "speed stage switched to " + std::to_string(speed) + " bit/s");
}

// Boot loader: its address word and length.
void PhoneCore::OnBootLoaderAnnounce(const uint8_t* data) {
  const uint32_t address = Word(data);
  blLength_ = Word(data + 4);
  Note("image", "boot loader announced: address " + Hex(address) + ", " +
                    std::to_string(blLength_) + " bytes");
  // The address must equal kBootLoaderAddressWord and the length lie in 1..kBootLoaderAreaSize. A
  // refusal leaves want_ at Default, so the next byte is read as a speed-stage byte again.
  if (options_.faults.addrWrong || address != kBootLoaderAddressWord) {
    Send(kAddrWrong);
    Note(options_.faults.addrWrong ? "fault" : "refused", "boot loader: FP_AddrWrong");
    return;
  }
  if (options_.faults.imageTooLarge || blLength_ == 0 || blLength_ > kBootLoaderAreaSize) {
    Send(kImageTooLarge);
    Note(options_.faults.imageTooLarge ? "fault" : "refused", "boot loader: FP_ImageTooLarge");
    return;
  }
  blResent_ = false;
  // Starting the index at 0 lets failAtBlock or resendAtBlock 0 hit the boot loader image.
  blockIndex_ = 0;
  Send(kImageOK);
  want_ = Want::BlAck;
}

// An FP_Ack from the tool; `acked` says which step it answers.
void PhoneCore::OnAck(Want acked, const uint8_t* data) {
  if (data[0] != kAck) {
    Stop("refused", "expected FP_Ack, got " + Hex(data[0]));
    return;
  }
  if (acked == Want::BlAck) {
    Send(kReturnBlockSize);
    // Announces the whole boot loader as a single block.
    SendWord(blLength_);
    want_ = Want::BlImage;
  } else if (acked == Want::BlSectorAck) {
    Send(kFinished);
    Note("image", "boot loader written; back to the boot code at 115200 bit/s");
    // After the boot loader the phone is back in boot code, waiting for an image header.
    mode_ = Mode::BootCode;
    speed_ = 115200;
  } else if (acked == Want::NandAck || acked == Want::NandSectorAck) {
    NextNandBlock();
  } else {
    NextReadBlock();
  }
}

// Boot loader image, with its checksum byte unless it is a resend.
void PhoneCore::OnBootLoaderImage(const uint8_t* data) {
  const uint8_t sum = ByteSum(data, blLength_);
  // A resent image carries no checksum and is taken as correct.
  const bool sumOk = blResent_ || data[blLength_] == sum;
  blResent_ = false;
  if (FaultAt(options_.faults.failAtBlock, &firedFail_)) {
    firedFail_ = true;
    Send(kFailed);
    Note("fault", "boot loader: FP_Failed");
    // A failure returns to boot code, so the next input must be an image header.
    mode_ = Mode::BootCode;
    return;
  }
  if (!sumOk || FaultAt(options_.faults.resendAtBlock, &firedResend_)) {
    if (sumOk) {
      firedResend_ = true;
      Note("fault", "boot loader: FP_Resend");
    } else {
      Note("flash", "boot loader checksum mismatch; FP_Resend");
    }
    Send(kResend);
    blResent_ = true;  // the tool sends the image again without a checksum
    want_ = Want::BlImage;
    return;
  }
  // The whole boot loader area is erased first, so bytes past blLength_ read 0xFF.
  flash_.nor.Erase(0, kBootLoaderAreaSize);
  flash_.nor.Write(0, data, blLength_);
  Note("flash", "NOR boot loader area written, " + std::to_string(blLength_) + " bytes");
  Send(kSectorOK);
  want_ = Want::BlSectorAck;
}

// One NOR block and its checksum byte.
void PhoneCore::OnNorBlock(const uint8_t* data) {
  const uint8_t sum = ByteSum(data, block_);
  if (FaultAt(options_.faults.failAtBlock, &firedFail_)) {
    firedFail_ = true;
    Note("fault", "FP_Failed at block " + std::to_string(blockIndex_));
    Send(kFailed);
    return;
  }
  // A mismatch and an injected resend both answer kResend with the block size and wait for the
  // same block, since blockIndex_ and address_ do not advance.
  if (data[block_] != sum || FaultAt(options_.faults.resendAtBlock, &firedResend_)) {
    if (data[block_] == sum) {
      firedResend_ = true;
      Note("fault", "FP_Resend at block " + std::to_string(blockIndex_));
    } else {
      Note("flash", "block checksum mismatch at " + Hex(address_) + "; FP_Resend");
    }
    Send(kResend);
    SendWord(block_);  // asks for the same block again
    want_ = Want::NorBlock;
    return;
  }
  flash_.nor.Write(address_, data, block_);
  for (uint32_t i = 0; i < block_; ++i) sectionSum_ += data[i];
  address_ += block_;
  left_ -= block_;
  ++blockIndex_;
  Send(kSectorOK);
  // The next block size is announced right after kSectorOK; NOR blocks have no ack between them.
  NextNorBlock();
}

// One NAND block (with its spare bytes when raw) and its checksum byte.
void PhoneCore::OnNandBlock(const uint8_t* data) {
  const size_t k = block_ + blockExtra_;
  const uint8_t sum = ByteSum(data, k);
  // The NAND driver first echoes its own sum of the block, whether or not it matched the tool's.
  const bool received = data[k] == sum;
  uint8_t echo = sum;
  bool wrongEcho = false;
  if (received && FaultAt(options_.faults.wrongEchoAtBlock, &firedEcho_)) {
    firedEcho_ = true;
    wrongEcho = true;
    // The fault sends the sum XORed with a fixed mask, and the block is then treated as not
    // received.
    echo = static_cast<uint8_t>(sum ^ 0x5A);
    Note("fault", "wrong checksum echo at block " + std::to_string(blockIndex_));
  }
  Send(echo);
  if (FaultAt(options_.faults.failAtBlock, &firedFail_)) {
    firedFail_ = true;
    Note("fault", "FP_Failed at block " + std::to_string(blockIndex_));
    Send(kFailed);
    return;
  }
  const bool injectResend =
      received && !wrongEcho && FaultAt(options_.faults.resendAtBlock, &firedResend_);
  if (!received || wrongEcho || injectResend) {
    if (injectResend) {
      firedResend_ = true;
      Note("fault", "FP_Resend at block " + std::to_string(blockIndex_));
    } else if (!received) {
      Note("flash", "block checksum mismatch at " + Hex(address_) + "; FP_Resend");
    }
    Send(kResend);
    want_ = Want::NandBlock;  // the tool sends the same block again
    return;
  }
  flash_.nand.Write(address_, data, block_);
  if (blockExtra_ != 0) {
    // The spare bytes go to the spare slot of the erase block that holds address_.
    const size_t spareAt = static_cast<size_t>(address_ / kNandBlockSize) * kNandSpareSize;
    flash_.spare.Write(spareAt, data + block_, blockExtra_);
  }
  address_ += block_;
  left_ -= block_;
  ++blockIndex_;
  Send(kSectorOK);
  // Waits for the tool's ack before NextNandBlock announces the next block.
  want_ = Want::NandSectorAck;
}

// FP_UsbFinish after a NAND program over USB.
void PhoneCore::OnUsbFinish(const uint8_t* data) {
  // A match changes no state; want_ is already Default after Handle.
  if (data[0] == kUsbFinish) {
    Note("flash", "FP_UsbFinish received");
  } else {
    Stop("refused", "expected FP_UsbFinish after the NAND program, got " + Hex(data[0]));
  }
}

// FC_SetDate: eight digits.
void PhoneCore::OnDate(const uint8_t* data) {
  std::string date(reinterpret_cast<const char*>(data), 8);
  // Any non-digit keeps the old date; the record is consumed either way.
  if (!std::all_of(date.begin(), date.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    Note("refused", "date is not 8 digits; kept the old one");
    return;
  }
  flash_.date = date;
  Note("flash", "date set to " + date);
}

void PhoneCore::HandleDefault(const uint8_t* data, size_t n) {
  (void)n;
  switch (mode_) {
    case Mode::BootWindow:
      // kDownloadStart is ignored until the window's signalling has started, and is echoed back
      // when taken.
      if (data[0] == kDownloadStart && bootStarted_) {
        Send(kDownloadStart);
        mode_ = Mode::BootCode;
        Note("power", "download mode");
      }
      return;
    case Mode::BootCode: {
      const ImageShape* shape = RecogniseImageHeader(data);
      if (shape == nullptr) {
        Stop("refused",
             "boot code: unknown image header " + Hex(Word(data)) + " " + Hex(Word(data + 4)));
        return;
      }
      // The USB flash loader is taken only over USB, every other image only over UART, and the
      // NAND driver only after a preboot has run.
      if (shape->image == Image::UsbFlashLoader && options_.cable != Cable::Usb) {
        Stop("refused", "boot code: USB flash loader over the UART cable");
        return;
      }
      if (shape->image != Image::UsbFlashLoader && options_.cable == Cable::Usb) {
        Stop("refused", std::string("boot code: ") + shape->name + " over USB");
        return;
      }
      if (shape->image == Image::NandDriver && !prebootRan_) {
        Stop("refused", "boot code: NAND driver without the preboot before it");
        return;
      }
      Note("image", std::string("receiving ") + shape->name + ", " + std::to_string(shape->length) +
                        " bytes");
      image_ = shape;
      // The 8 header bytes are already consumed; an image of exactly 8 bytes runs at once.
      imageLeft_ = shape->length - 8;
      want_ = Want::ImageBody;
      if (imageLeft_ == 0) {
        want_ = Want::Default;
        RunImage();
      }
      return;
    }
    case Mode::SpeedStage:
      if (data[0] == kBootLoaderStart) {
        Send(kBootSignal);
        want_ = Want::BlAddressLength;
      } else {
        // Other bytes are logged and ignored, and the speed stage stays.
        Note("note", "speed stage ignored " + Hex(data[0]));
      }
      return;
    case Mode::NorDriver:
    case Mode::NandDriver:
    case Mode::UsbLoader:
      HandleFrame(data);
      return;
    default:
      return;
  }
}

void PhoneCore::RunImage() {
  const ImageShape* shape = Shape(image_);
  Note("image", std::string(shape->name) + " received; running it");
  switch (shape->image) {
    case Image::Preboot:
      // Preboot leaves the phone in boot code, waiting for the next header. EnterDriver clears
      // prebootRan_, so each NAND driver needs its own preboot.
      prebootRan_ = true;
      return;
    case Image::NorDriver:
      EnterDriver(Mode::NorDriver, "NOR driver");
      return;
    case Image::NandDriver:
      EnterDriver(Mode::NandDriver, "NAND driver");
      return;
    case Image::UsbFlashLoader:
      EnterDriver(Mode::UsbLoader, "USB flash loader");
      return;
    case Image::SpeedStage:
      // The fault replaces kSpeedStageReady with a fixed byte; either way the next byte is read as
      // a speed code.
      if (options_.faults.wrongSpeedStageAnswer) {
        Note("fault", "wrong speed stage answer");
        Send(0x90);
      } else {
        Send(kSpeedStageReady);
      }
      want_ = Want::SpeedCode;
      return;
    case Image::None:
      return;
  }
}

void PhoneCore::EnterDriver(Mode mode, const char* name) {
  mode_ = mode;
  want_ = Want::Default;
  prebootRan_ = false;
  Note("image", std::string(name) + " runs");
}

bool PhoneCore::Accepts(uint32_t code) const {
  // The USB loader takes every command. The four shared commands go to any driver, the NOR
  // commands only to the NOR driver, and all others only to the NAND driver.
  if (mode_ == Mode::UsbLoader) return true;
  switch (code) {
    case kSetBaudRate:
    case kReconnect:
    case kReboot:
    case kSetDate:
      return true;
    case kNorProgram:
    case kNorRead:
    case kNorErase:
    case kNorFlashId:
      return mode_ == Mode::NorDriver;
    default:
      return mode_ == Mode::NandDriver;
  }
}

void PhoneCore::HandleFrame(const uint8_t* frame) {
  const uint32_t code = Word(frame);
  const uint32_t p1 = Word(frame + 4);
  const uint32_t p2 = Word(frame + 8);
  const uint32_t trailer = Word(frame + 12);
  const char* name = CommandName(code);
  // A frame is code, p1, p2 and trailer as big-endian words; the code's top 16 bits must be all
  // ones and the trailer must be kFrameTrailer, else the phone stops.
  if (trailer != kFrameTrailer || (code >> 16) != 0xFFFF) {
    Stop("refused", "malformed command frame " + Hex(code) + " " + Hex(p1) + " " + Hex(p2) + " " +
                        Hex(trailer));
    return;
  }
  Note("frame", std::string(name ? name : "unknown " + Hex(code)) + " " + Hex(p1) + " " + Hex(p2));
  // Unknown or unaccepted commands are logged and skipped, and the phone keeps running.
  if (name == nullptr) {
    Note("refused", "unknown command " + Hex(code) + " ignored");
    return;
  }
  if (!Accepts(code)) {
    Note("refused", std::string(name) + " is not handled by the running driver; ignored");
    return;
  }
  code_ = code;
  blockIndex_ = 0;
  const FaultOptions& f = options_.faults;
  switch (code) {
    case kNorProgram:
    case kNandProgram:
    case kNorRead:
    case kNandRead: {
      const bool nor = code == kNorProgram || code == kNorRead;
      const uint64_t size = nor ? kNorSize : kNandSize;
      uint8_t refusal = 0;
      // A p1 past the chip gives kAddrWrong, and a range ending past it gives kImageTooLarge; the
      // 64-bit sum keeps p1 + p2 from wrapping.
      if (f.addrWrong || p1 >= size)
        refusal = kAddrWrong;
      else if (f.imageTooLarge || static_cast<uint64_t>(p1) + p2 > size)
        refusal = kImageTooLarge;
      if (refusal != 0) {
        Note(f.addrWrong || f.imageTooLarge ? "fault" : "refused",
             std::string(name) + (refusal == kAddrWrong ? ": FP_AddrWrong" : ": FP_ImageTooLarge"));
        Send(refusal);
        return;
      }
      address_ = p1;
      left_ = p2;
      sectionSum_ = 0;
      // Raw mode needs exactly kRawNandAddress and kRawNandLength for a program, but only the
      // address for a read.
      raw_ = code == kNandProgram && p1 == kRawNandAddress && p2 == kRawNandLength;
      rawRead_ = code == kNandRead && p1 == kRawNandAddress;
      programStart_ = p1;
      if (code == kNorProgram) {
        // NOR starts announcing blocks at once; NAND programs and reads first answer kImageOK and
        // wait for an ack.
        NextNorBlock();
      } else {
        if (raw_) Note("flash", "raw whole-flash program: every block comes with its spare bytes");
        Send(kImageOK);
        want_ = code == kNandProgram ? Want::NandAck : Want::ReadAck;
      }
      return;
    }
    case kNorErase:
      // A NOR erase outside the chip is refused without any answer byte.
      if (!FlashStore::InRange(p1, p2, kNorSize)) {
        Note("refused", "NOR erase outside the flash");
        return;
      }
      flash_.nor.Erase(p1, p2);
      Note("flash", "NOR erased " + Hex(p1) + " + " + Hex(p2));
      return;
    case kNorFlashId:
    case kNandFlashId: {
      uint8_t id = code == kNorFlashId ? options_.norFlashId : options_.nandFlashId;
      if (f.unknownFlashId) {
        // The fault replaces the configured ID with a fixed value.
        id = 0x99;
        Note("fault", "unknown flash ID");
      }
      Send(id);
      return;
    }
    case kNandEraseAll:
      flash_.EraseNandAll();
      Note("flash", "NAND erased");
      Send(kEraseStarted);
      Send(kEraseDone);
      return;
    case kNandPartialErase:
      // A range starting inside the chip is clipped at the chip's end by EraseNandBlocks.
      if (p1 >= kNandSize || p2 == 0) {
        Note("refused", "NAND partial erase outside the flash; no end markers");
        return;
      }
      flash_.EraseNandBlocks(p1, p2);
      Note("flash", "NAND blocks erased " + Hex(p1) + " + " + Hex(p2));
      Send(kEraseStarted);
      Send(kEraseDone);
      return;
    case kHvzFormatSetting:
      // Replaces the whole model, which clears formatted and mounted too.
      fs_ = FileSystemModel();
      Note("fs", "format setting " + Hex(p1) + " " + Hex(p2) + "; file system erased");
      Send(kImageOK);
      return;
    case kRkdFormatSetting:
      Note("fs", "RKD format setting");
      return;
    case kSetBaudRate: {
      // The code must fit in the low byte; any higher bits refuse it.
      const uint32_t speed = (p1 >> 8) == 0 ? SpeedOfCode(static_cast<uint8_t>(p1)) : 0;
      if (speed == 0) {
        Note("refused", "FC_SetBaudRate with unknown code " + Hex(p1) + "; speed kept");
        return;
      }
      speed_ = speed;
      Note("speed", std::to_string(speed) + " bit/s");
      return;
    }
    case kReconnect:
      // kReconnect sends no answer.
      mode_ = Mode::BootCode;
      speed_ = 115200;
      Note("power", "driver ends; back to the boot code at 115200 bit/s");
      return;
    case kReboot:
      Note("power", "reboot");
      // Goes through PowerOn, which bumps generation_, so Process drops the rest of the input.
      PowerOn(nowMs_);
      return;
    case kSetDate:
      want_ = Want::Date;
      return;
    default:
      HandleFsCommand(code);
      return;
  }
}

void PhoneCore::NextNorBlock() {
  if (left_ == 0) {
    // A zero block size marks the end of the section.
    SendWord(0);
    SendWord(sectionSum_);  // the section's byte sum, after the end mark
    Note("flash", "NOR section written up to " + Hex(address_));
    FlipAfterWrite(flash_.nor);
    return;
  }
  block_ = BlockSize(options_.programBlockSize);
  SendWord(block_);
  if (options_.faults.oversizeBlock != 0) {
    Note("fault", "asks for a block of " + std::to_string(block_) + " bytes");
  }
  if (block_ > left_) {
    // Only reachable with the oversize fault: the tool must refuse it.
    Stop("silent", "oversize block announced");
    return;
  }
  want_ = Want::NorBlock;
}

void PhoneCore::NextNandBlock() {
  if (left_ == 0) {
    Send(kFinished);
    Note("flash", "NAND program finished at " + Hex(address_));
    FlipAfterWrite(flash_.nand);
    // Over USB the next byte must be kUsbFinish; over UART the driver goes straight back to
    // frames.
    if (options_.cable == Cable::Usb) want_ = Want::UsbFinish;
    return;
  }
  // Raw programs go in whole erase blocks, each followed by kNandSpareSize spare bytes.
  block_ = BlockSize(raw_ ? kNandBlockSize : options_.programBlockSize);
  blockExtra_ = raw_ ? kNandSpareSize : 0;
  Send(kReturnBlockSize);
  SendWord(block_);
  if (options_.faults.oversizeBlock != 0) {
    Note("fault", "asks for a block of " + std::to_string(block_) + " bytes");
  }
  if (block_ > left_) {
    Stop("silent", "oversize block announced");
    return;
  }
  want_ = Want::NandBlock;
}

void PhoneCore::NextReadBlock() {
  if (left_ == 0) {
    Send(kFinished);
    Note("flash", "read-back finished at " + Hex(address_));
    return;
  }
  // From the whole-flash address every erase block comes with its spare
  // bytes, as the whole-flash image holds them.
  block_ = BlockSize(rawRead_ ? kNandBlockSize : options_.readBlockSize);
  blockExtra_ = rawRead_ ? kNandSpareSize : 0;
  Send(kReturnBlockSize);
  // The announced size includes the spare bytes.
  SendWord(block_ + blockExtra_);
  // Same oversize check as the program paths, made here before any data is sent.
  if (block_ > left_) {
    Note("fault", "announced a block of " + std::to_string(block_) + " bytes");
    Stop("silent", "oversize block announced");
    return;
  }
  const FlashArray& flash = code_ == kNorRead ? flash_.nor : flash_.nand;
  std::vector<uint8_t> data = flash.Read(address_, block_);
  if (blockExtra_ != 0) {
    const size_t spareAt = static_cast<size_t>(address_ / kNandBlockSize) * kNandSpareSize;
    const std::vector<uint8_t> spare = flash_.spare.Read(spareAt, blockExtra_);
    data.insert(data.end(), spare.begin(), spare.end());
  }
  Send(data.data(), data.size());
  // The block and its checksum are sent unasked, then kSectorOK or, with a fault, kFailed or
  // kResend.
  Send(ByteSum(data.data(), data.size()));
  address_ += block_;
  left_ -= block_;
  // The index and address advance before the fault checks. After either fault want_ stays Default,
  // so the next input is read as a command frame.
  const int index = blockIndex_++;
  if (options_.faults.failAtBlock == index && !firedFail_) {
    firedFail_ = true;
    Note("fault", "FP_Failed at block " + std::to_string(index));
    Send(kFailed);
    return;
  }
  if (options_.faults.resendAtBlock == index && !firedResend_) {
    firedResend_ = true;
    Note("fault", "FP_Resend at block " + std::to_string(index));
    Send(kResend);
    return;
  }
  Send(kSectorOK);
  want_ = Want::ReadSectorAck;
}

void PhoneCore::FlipAfterWrite(FlashArray& flash) {
  const int64_t offset = options_.faults.flipAfterWrite;
  // Fires once, and only when the written range reaches past the chosen offset: with offset 100, a
  // program of 100 bytes leaves no flip, while one of 101 bytes flips the byte at the start plus
  // 100.
  if (offset < 0 || firedFlip_ || address_ - programStart_ <= offset) return;
  firedFlip_ = true;
  const size_t at = programStart_ + static_cast<size_t>(offset);
  // Inverting every bit makes the byte differ from what was written.
  const uint8_t flipped = static_cast<uint8_t>(~flash.at(at));
  flash.Write(at, &flipped, 1);
  Note("fault", "flipped the byte at " + Hex(static_cast<uint32_t>(at)) + " after the write");
}

void PhoneCore::HandleFsCommand(uint32_t code) {
  fsCode_ = code;
  switch (code) {
    case kHvzFormat:
      fs_.Format();
      // Restarts the CRC of the file data from zlib's initial value; kHvzComplete compares it with
      // the announced checksum.
      fsCrc_ = static_cast<uint32_t>(crc32(0L, Z_NULL, 0));
      fsFileOpen_ = false;
      Note("fs", "formatted");
      Send(kFsFormatted);
      return;
    case kHvzMount:
      if (!fs_.formatted) {
        Note("refused", "mount of an unformatted file system");
        Send(kFsMountRefused);
        return;
      }
      fs_.mounted = true;
      Note("fs", "mounted");
      Send(kFsMounted);
      return;
    case kHvzImageChecksum:
      // Fixed record sizes: 4 bytes for the checksum, 27 for the time, and 16 and 12 for the two
      // versions.
      fsNeed_ = 4;
      want_ = Want::FsRecord;
      return;
    case kHvzSetTime:
      fsNeed_ = 27;
      want_ = Want::FsRecord;
      return;
    case kHvzVersion:
      fsNeed_ = 16;
      want_ = Want::FsRecord;
      return;
    case kHvzReleaseVersion:
      fsNeed_ = 12;
      want_ = Want::FsRecord;
      return;
    case kHvzNoReleaseVersion:
      fs_.releaseVersion.clear();
      Send(kFsVersionOK);
      return;
    case kHvzCreateDir:
    case kHvzCreateFile:
      want_ = Want::FsNameLength;
      return;
    case kHvzFileData: {
      if (!fsFileOpen_) {
        Note("refused", "file data without a file");
        Send(kFsNameRefused);
        return;
      }
      // Each kHvzFileData asks for at most kFsChunk of the bytes the file has left; with none left
      // the file is finished without a read.
      const uint32_t n = std::min(kFsChunk, fsFileLeft_);
      if (n == 0) {
        FinishFile();
        return;
      }
      fsNeed_ = n;
      want_ = Want::FsChunk;
      return;
    }
    case kHvzComplete: {
      // The CRC covers all file data since the last format, in arrival order, not just one file.
      const bool crcOk = fs_.mounted && fs_.announcedChecksum == fsCrc_;
      if (!crcOk) {
        Note("refused", "file system incomplete: image checksum " + Hex(fs_.announcedChecksum) +
                            ", data received " + Hex(fsCrc_));
        Send(kFsCompleteError);
        Send(0x29);        // function: complete
        SendWord(0xC0C0);  // error: checksum
        return;
      }
      uint8_t report[kFsStatusReportSize] = {'H', 'V', 'Z', 'S'};
      // The report is the tag followed by four big-endian words: directory count, file count,
      // total file bytes and CRC.
      const uint32_t words[4] = {static_cast<uint32_t>(fs_.directories.size()),
                                 static_cast<uint32_t>(fs_.files.size()), 0, fsCrc_};
      uint32_t total = 0;
      for (const auto& file : fs_.files) total += static_cast<uint32_t>(file.second.size());
      for (int i = 0; i < 4; ++i) {
        const uint32_t w = i == 2 ? total : words[i];
        for (int b = 0; b < 4; ++b) report[4 + i * 4 + b] = static_cast<uint8_t>(w >> (24 - 8 * b));
      }
      Note("fs", "complete: " + std::to_string(fs_.directories.size()) + " directories, " +
                     std::to_string(fs_.files.size()) + " files, checksum " + Hex(fsCrc_) +
                     " matches");
      Send(kFsCompleteOK);
      Send(report, sizeof report);
      return;
    }
    case kHvzStatusCheck:
      Send(kFsStatusOK);
      return;
    case kHvzUnmount:
      fs_.mounted = false;
      // Flags a change for TakeFsChanged.
      fsChanged_ = true;
      Note("fs", "unmounted");
      Send(kFsUnmounted);
      return;
    default:
      Note("refused", "command not handled");
      return;
  }
}

// A fixed-size record of a file-system command.
void PhoneCore::OnFsRecord(const uint8_t* data, size_t n) {
  // The checksum and time records are answered with their byte sum, and the version records with
  // kFsVersionOK.
  const uint8_t sum = ByteSum(data, n);
  if (fsCode_ == kHvzImageChecksum) {
    fs_.announcedChecksum = Word(data);
    Note("fs", "image checksum " + Hex(fs_.announcedChecksum));
    Send(sum);
  } else if (fsCode_ == kHvzSetTime) {
    auto le = [&](size_t at) {
      // Little-endian 32-bit fields: year at offset 23, then month 19, day 15, hour 11, minute 7
      // and second 3 of the 27-byte record.
      return static_cast<int>(data[at] | data[at + 1] << 8 | data[at + 2] << 16 |
                              static_cast<uint32_t>(data[at + 3]) << 24);
    };
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", le(23), le(19), le(15),
                  le(11), le(7), le(3));
    fs_.timeText = text;
    Note("fs", std::string("time ") + text);
    Send(sum);
  } else if (fsCode_ == kHvzVersion) {
    fs_.version.assign(reinterpret_cast<const char*>(data), n);
    Note("fs", "version record");
    Send(kFsVersionOK);
  } else {
    fs_.releaseVersion.assign(reinterpret_cast<const char*>(data), n);
    Note("fs", "release version record");
    Send(kFsVersionOK);
  }
}

// The two-byte length of a directory or file name.
void PhoneCore::OnFsNameLength(const uint8_t* data, size_t n) {
  const uint8_t sum = ByteSum(data, n);
  const uint32_t length = static_cast<uint32_t>(data[0]) << 8 | data[1];
  // Lengths 1 to 1024 are taken; any other length stops the phone.
  if (length == 0 || length > 1024) {
    Stop("refused", "file-system name length " + std::to_string(length));
    return;
  }
  fsLengthSum_ = sum;
  // A file name is followed by its 4-byte size.
  fsNeed_ = length + (fsCode_ == kHvzCreateFile ? 4 : 0);
  want_ = Want::FsName;
}

// A name with its NUL (and a file's size after it).
void PhoneCore::OnFsName(const uint8_t* data, size_t n) {
  const uint8_t sum = ByteSum(data, n);
  // The answer sums the length bytes and the name bytes together.
  const uint8_t recordSum = static_cast<uint8_t>(sum + fsLengthSum_);
  const bool file = fsCode_ == kHvzCreateFile;
  const size_t length = file ? n - 4 : n;
  std::string raw(reinterpret_cast<const char*>(data), length);
  std::string clean, why;
  bool ok = true;
  if (raw.empty() || raw.back() != '\0') {
    ok = false;
    why = "name without its terminating NUL";
  } else if (!FileSystemModel::CleanName(raw, &clean, &why)) {
    ok = false;
  } else if (!fs_.mounted) {
    ok = false;
    why = "file system not mounted";
  }
  uint32_t size = 0;
  if (ok && file) {
    size = Word(data + length);
    // A file larger than the NAND chip is refused.
    if (size > kNandSize) {
      ok = false;
      why = "file size " + std::to_string(static_cast<int32_t>(size)) + " does not fit";
    }
  }
  if (!file) {
    // A directory record is answered with the record sum, then kFsDirectoryDone or kFsNameRefused.
    Send(recordSum);
    if (ok) {
      fs_.directories.insert(clean);
      Note("fs", "directory " + clean);
      Send(kFsDirectoryDone);
    } else {
      Note("refused", "directory name refused: " + why);
      Send(kFsNameRefused);
    }
    return;
  }
  if (!ok) {
    Note("refused", "file name refused: " + why);
    // A refused file is answered with the record sum with all bits inverted, and no file is
    // opened.
    Send(static_cast<uint8_t>(recordSum ^ 0xFF));
    return;
  }
  fsFile_ = clean;
  fsFileLeft_ = size;
  fsFileData_.clear();
  fsFileOpen_ = true;
  Note("fs", "file " + clean + " " + std::to_string(size) + " bytes");
  Send(recordSum);
}

// One chunk of a file's data.
void PhoneCore::OnFsChunk(const uint8_t* data, size_t n) {
  const uint8_t sum = ByteSum(data, n);
  fsFileData_.insert(fsFileData_.end(), data, data + n);
  fsCrc_ = static_cast<uint32_t>(crc32(fsCrc_, data, static_cast<uInt>(n)));
  fsFileLeft_ -= static_cast<uint32_t>(n);
  // A full chunk is answered with its sum and the next kHvzFileData fetches more; a short chunk
  // ends the file. A file whose size is a multiple of kFsChunk ends on the kHvzFileData that finds
  // nothing left.
  if (n == kFsChunk) {
    Send(sum);
  } else {
    FinishFile();
  }
}

void PhoneCore::FinishFile() {
  // Overwrites any earlier file of the same name.
  fs_.files[fsFile_] = std::move(fsFileData_);
  // Clears the moved-from vector so the next file starts empty.
  fsFileData_.clear();
  fsFileOpen_ = false;
  Send(kFsFileDone);
}

bool PhoneCore::TakeFsChanged() {
  // Read and clear, so each unmount is reported once.
  const bool changed = fsChanged_;
  fsChanged_ = false;
  return changed;
}

}  // namespace qnv::sim
