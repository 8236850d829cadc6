/*
 * Predicts how long a job takes by replaying its exchanges as byte counts and pauses into a list
 * of predicted steps, without touching a port. Shared state carries from call to call: the line
 * rate and bits per byte, the written bytes still crossing the line (queued_), and which flash
 * driver the phone is taken to run (driver_). That last value decides whether a step first
 * reconnects or loads a driver, the way the real job would. Entry points such as Download,
 * StartAll, NandErase or Dump append steps, and Seconds sums them. Calls must follow the job's own
 * order, because each step starts from the rate and driver the previous one left.
 */
#include "presses/job_prediction.h"

#include <algorithm>

#include "link/protocol_timings.h"
#include "link/target_images.h"
#include "link/transfer.h"
#include "session/session.h"
#include "steps/verify_written.h"

namespace qnv {

namespace {

// The block size the phone asks for when it is programmed (its NOR main
// block; the NAND driver asks for the same).
constexpr uint32_t PHONE_PROGRAM_BLOCK = 0x20000;
// And when it reads back: a NOR block, or a NAND erase block's data half.
constexpr uint32_t PHONE_NOR_READ_BLOCK = 0x20000;
// Half the NOR read block, so a NAND read-back of the same length takes twice as many blocks.
constexpr uint32_t PHONE_NAND_READ_BLOCK = 0x10000;
// The boot handshake runs with the parity bit: eleven bits a byte.
constexpr double HANDSHAKE_BITS_PER_BYTE = 11.0;
// A command frame, a status byte, a block size or address word.
constexpr uint64_t FRAME = 16;
constexpr uint64_t WORD = 4;
// The image set's date: the digits after their frame.
constexpr uint64_t DATE_DIGITS = 8;
// The boot loader's address and length ahead of its image.
constexpr uint64_t BOOTLOADER_HEADER = 8;

}  // namespace

// The shared step frame, as steps/step_frame.cpp runs it.
struct JobPrediction::Frame {
  // Mirrors one run of the step frame: the step, its driver, its pauses and the work, played in
  // order by RunFrame.
  JobStep step = JobStep::None;
  Flash driver = Flash::Nor;
  // Loads the driver over the cable even when driver_ already names it.
  bool reloadDriver = false;
  // Cleared by formats and dump frames, whose port opens without the step's opening pause.
  bool pauseBeforeCableOpen = true;
  uint32_t afterOpenPauseMs = 0;
  uint32_t beforeWorkPauseMs = 0;
  uint32_t cableBeforeWorkPauseMs = 0;
  uint32_t cableAfterWorkPauseMs = 0;
  // Runs after the speed switch and the pauses before the work. afterSpeedBack runs once the speed
  // is back at 115200, just before the link is released.
  std::function<void()> work;
  std::function<void()> afterSpeedBack;
};

JobPrediction::JobPrediction(PredictionSettings settings) : settings_(std::move(settings)) {}

bool JobPrediction::Uart() const {
  return settings_.linkMode == LINK_UART;
}

uint32_t JobPrediction::ChosenRate() const {
  const uint32_t rate = BaudCodeToRate(settings_.speed);
  // An unknown speed code gives a rate of 0 and falls back to 115200.
  return rate != 0 ? rate : 115200;
}

double JobPrediction::Seconds() const {
  double seconds = 0;
  for (const PredictedStep& step : steps_) seconds += step.Seconds();
  return seconds;
}

// Each Begin starts a new step that later Send, Receive and Pause calls add to. Without a name,
// the step's own name is used.
PredictedStep& JobPrediction::Begin(JobStep step, const char* name) {
  steps_.push_back({});
  steps_.back().step = step;
  steps_.back().name = name != nullptr ? name : JobStepName(step);
  return steps_.back();
}

void JobPrediction::SetRate(uint32_t bitsPerSecond, double bitsPerByte) {
  rate_ = bitsPerSecond;
  bitsPerByte_ = bitsPerByte;
  // queued_ is cleared because the bytes written at the old speed are taken to have left before
  // the switch.
  queued_ = 0;  // a speed change lets the written bytes leave first
}

double JobPrediction::WireSeconds(uint64_t bytes) const {
  // Time on the line: for example, 16 bytes at 11 bits a byte and 115200 bit/s take 176/115200 ≈
  // 1.5 ms.
  return static_cast<double>(bytes) * bitsPerByte_ / rate_;
}

PredictedStep& JobPrediction::Current() {
  // Counts made before any Begin go into a step of their own instead of being lost.
  if (steps_.empty()) Begin(JobStep::None);
  return steps_.back();
}

void JobPrediction::Send(uint64_t bytes) {
  PredictedStep& step = Current();
  step.bytesOut += bytes;
  step.wireSeconds += WireSeconds(bytes);
  // At most lineQueueBytes written bytes count as still crossing the line when a pause starts.
  queued_ = std::min<uint64_t>(queued_ + bytes, settings_.lineQueueBytes);
}

void JobPrediction::Receive(uint64_t bytes) {
  PredictedStep& step = Current();
  step.bytesIn += bytes;
  step.wireSeconds += WireSeconds(bytes);
  // The answer comes once the phone has everything that was sent.
  queued_ = 0;
}

void JobPrediction::Pause(uint64_t ms) {
  PredictedStep& step = Current();
  // timeScale stretches or shrinks every pause in the same way.
  const double pause = static_cast<double>(ms) * settings_.timeScale / 1000.0;
  // A pause right after a send runs while its last bytes still cross the
  // line: that part of it is already in the wire time.
  const double underWire = std::min(pause, WireSeconds(queued_));
  // Only the part of the pause beyond the queued wire time is added. For example, 1152 queued
  // bytes at 11 bits and 115200 bit/s take 0.11 s; a 50 ms pause adds nothing and leaves 0.06 s,
  // that is 628 bytes, still queued.
  step.pauseSeconds += pause - underWire;
  const double left = WireSeconds(queued_) - underWire;
  queued_ = static_cast<uint64_t>(left * rate_ / bitsPerByte_);
}

void JobPrediction::Frame16() {
  Send(FRAME);
}

// --- The link --------------------------------------------------------------

void JobPrediction::PortClose() {
  queued_ = 0;  // the close lets the written bytes leave before its pause
  Pause(PORT_CLOSE_SETTLE_MS);
}

void JobPrediction::LinkCreate(uint32_t rate) {
  SetRate(rate);
  Pause(LINK_CREATE_SETTLE_MS);
}

void JobPrediction::LinkRelease() {
  Pause(LINK_RELEASE_PAUSE_MS);
  PortClose();
}

// --- Connect, drivers, reconnect -----------------------------------------------

void JobPrediction::Connect() {
  // Each Connect starts from no driver. UART only does the boot handshake; USB also sends the
  // flash loader at the chosen rate.
  Begin(JobStep::Connect);
  driver_ = DRIVER_NONE;
  const uint32_t chosen = ChosenRate();
  if (Uart()) {
    SetRate(115200, HANDSHAKE_BITS_PER_BYTE);
    Pause(UART_OPEN_SETTLE_MS);
    Receive(1);  // the boot signal
    Send(1);     // the download start
    Receive(1);  // its ACK
    PortClose();
    return;
  }
  PortClose();  // not open yet: its settle pause
  Pause(USB_OPEN_RETRY_MS);
  SetRate(115200, HANDSHAKE_BITS_PER_BYTE);
  Receive(1);
  Send(1);
  Receive(1);
  PortClose();
  SetRate(chosen);
  Send(UsbFlashLoaderImage.Length());
  Pause(USB_LOADER_START_MS);
  // Two flash-id queries, each with its answer pause and a one-byte reply.
  for (int flash = 0; flash < 2; ++flash) {
    Frame16();
    Pause(FLASH_ID_ANSWER_MS);
    Receive(1);
  }
  PortClose();
}

void JobPrediction::Disconnect() {
  Begin(JobStep::None, "Disconnect");
  driver_ = DRIVER_NONE;
  // Over UART, disconnecting adds an empty step and no time.
  if (Uart()) return;
  PortClose();
  Pause(DISCONNECT_SETTLE_MS);
}

void JobPrediction::LoadDriver(Flash flash) {
  const bool nand = flash == Flash::Nand;
  Begin(nand ? JobStep::NandDriverDownload : JobStep::NorDriverDownload);
  SetRate(115200);
  // Each image is sent at 115200 and followed by a port close. The preboot image only waits to
  // settle, while a driver is started and asked for its flash id.
  auto image = [this](const LoaderImage& loader, bool driver) {
    Send(loader.Length());
    if (!driver) {
      Pause(PREBOOT_SETTLE_MS);
    } else {
      Pause(DRIVER_START_MS);
      Frame16();  // the flash-id query
      Pause(FLASH_ID_ANSWER_MS);
      Receive(1);
    }
    PortClose();
  };
  // NAND needs the preboot image ahead of its driver; NOR loads its driver directly.
  if (nand) {
    image(PrebootImage, false);
    image(NandDriverImage, true);
    Pause(NAND_TYPE_CHECK_PAUSE_MS);
  } else {
    image(NorDriverImage, true);
    Pause(NOR_TYPE_CHECK_PAUSE_MS);
  }
  driver_ = nand ? DRIVER_NAND : DRIVER_NOR;
}

void JobPrediction::Reconnect() {
  // driver_ is cleared on both links, but only UART costs time: one frame over a short link at
  // 115200.
  driver_ = DRIVER_NONE;
  if (!Uart()) return;
  Begin(JobStep::None, "Reconnect");
  LinkCreate(115200);
  Pause(RECONNECT_OPEN_SETTLE_MS);
  Frame16();
  LinkRelease();
}

void JobPrediction::ChangeDriverFor(Flash flash) {
  const uint8_t other = flash == Flash::Nor ? DRIVER_NAND : DRIVER_NOR;
  // A reconnect is only predicted when the other driver is known to be loaded, not when driver_ is
  // none.
  if (driver_ == other) Reconnect();
}

// --- The step frame ------------------------------------------------------------

void JobPrediction::RunFrame(const Frame& frame) {
  const bool uart = Uart();
  if (uart) {
    const uint8_t needed = frame.driver == Flash::Nand ? DRIVER_NAND : DRIVER_NOR;
    // The driver load becomes its own step, placed before the frame's step.
    if (frame.reloadDriver || driver_ != needed) LoadDriver(frame.driver);
  }
  Begin(frame.step);
  const uint32_t chosen = ChosenRate();
  if (uart && frame.pauseBeforeCableOpen) Pause(STEP_OPEN_PAUSE_MS);
  // Over the cable the link opens at 115200 and a speed frame then switches to the chosen rate;
  // USB opens at the chosen rate directly.
  LinkCreate(uart ? 115200 : chosen);
  Pause(frame.afterOpenPauseMs);
  if (uart) {
    Frame16();  // the speed
    Pause(SET_BAUD_RATE_PAUSE_MS);
    SetRate(chosen);
  }
  Pause(frame.beforeWorkPauseMs);
  if (uart) Pause(frame.cableBeforeWorkPauseMs);
  if (frame.work) frame.work();
  if (uart) Pause(frame.cableAfterWorkPauseMs);
  // The speed is switched back only when it was changed.
  if (uart && chosen != 115200) {
    Frame16();
    Pause(SET_BAUD_RATE_PAUSE_MS);
    SetRate(115200);
  }
  if (frame.afterSpeedBack) frame.afterSpeedBack();
  LinkRelease();
}

// --- Program and read-back engines -----------------------------------------------

void JobPrediction::NorProgram(const ItemWrite& write, bool sections) {
  std::vector<PlannedRange> ranges;
  // Typed items are written as a single range at their address; the rest go by their file's
  // sections.
  if (sections) {
    for (const WrittenRange& range : SectionRanges(write.file)) {
      ranges.push_back({range.address, range.length});
    }
  } else {
    ranges.push_back({write.address, write.size});
  }
  const bool uart = Uart();
  for (const PlannedRange& range : ranges) {
    Frame16();
    // Blocks of at most 0x20000 bytes: 0x50000 bytes take three rounds (0x20000, 0x20000,
    // 0x10000), each with a size word in, the block out, a pause and one byte each way.
    for (uint64_t left = range.bytes; left > 0;) {
      const uint64_t n = std::min<uint64_t>(left, PHONE_PROGRAM_BLOCK);
      Receive(WORD);
      Send(n);
      uint64_t pause = uart ? NOR_UART_BLOCK_PAUSE_MS : NOR_USB_BLOCK_PAUSE_MS;
      if (uart && n < LARGE_BLOCK_SIZE) pause += SHORT_BLOCK_SUM_PAUSE_MS;
      Pause(pause);
      Send(1);
      Receive(1);
      left -= n;
    }
    Receive(2 * WORD);  // block size 0 and the word after it
  }
  // The ranges are kept on the frame's step for the verify pass and for the report.
  steps_.back().ranges = std::move(ranges);
}

void JobPrediction::NandProgram(uint64_t length, bool raw) {
  const bool uart = Uart();
  Frame16();
  if (uart) Pause(NAND_UART_START_PAUSE_MS);
  Receive(1);  // the image is taken
  Send(1);     // and acknowledged
  for (uint64_t left = length; left > 0;) {
    const uint64_t n = std::min<uint64_t>(left, PHONE_PROGRAM_BLOCK);
    // A raw image carries spare bytes with every block, and the short-block test uses that larger
    // size.
    const uint64_t k = n + (raw ? RAW_NAND_SPARE_BYTES : 0);
    const bool shortBlock = k < LARGE_BLOCK_SIZE;
    Receive(1 + WORD);  // the block size
    if (uart && shortBlock) Pause(SHORT_BLOCK_READ_PAUSE_MS);
    Send(k);
    uint64_t pause = uart ? CHECKSUM_PAUSE_MS : 0;
    if (uart && shortBlock) pause += SHORT_BLOCK_SUM_PAUSE_MS;
    Pause(pause);
    Send(1);
    Receive(2);  // the echo, then the written block's status
    if (uart) Pause(NAND_UART_SECTOR_ACK_PAUSE_MS);
    Send(1);
    left -= n;
  }
  Receive(1);  // finished
  if (!uart) {
    Pause(NAND_USB_FINISH_PAUSE_MS);
    Send(1);
  }
}

void JobPrediction::ReadBack(uint64_t length, uint32_t blockSize) {
  const bool uart = Uart();
  Frame16();
  Receive(1);  // the read is taken
  Send(1);     // and acknowledged
  for (uint64_t left = length; left > 0;) {
    const uint64_t n = std::min<uint64_t>(left, blockSize);
    // Each block arrives with one byte and a size word ahead of it and a checksum byte after it: n
    // + 6 bytes.
    Receive(1 + WORD + n + 1);  // block size, the block, its checksum
    if (n < LARGE_BLOCK_SIZE) Pause(SHORT_BLOCK_READ_PAUSE_MS);
    Receive(1);
    if (uart) Pause(READ_BACK_UART_ACK_PAUSE_MS);
    Send(1);
    left -= n;
  }
  Receive(1);
}

// --- Download items ----------------------------------------------------------------

void JobPrediction::NorItem(const ItemWrite& write, const DownloadOptions& options, bool alone) {
  const DownloadItemInfo& item = ItemInfo(write.key);
  Frame frame;
  frame.step = item.step;
  frame.driver = Flash::Nor;
  frame.work = [this, &write, &item, &options] {
    steps_.back().item = write.key;
    steps_.back().writesItem = true;
    NorProgram(write, !item.typedAddress);
    if (options.verify) {
      // Reads back every range written, each in NOR read blocks.
      for (const PlannedRange& range : std::vector<PlannedRange>(steps_.back().ranges)) {
        ReadBack(range.bytes, PHONE_NOR_READ_BLOCK);
      }
    }
    if (write.key == ItemKey::ImageSet) {
      Frame16();
      Pause(DATE_FRAME_PAUSE_MS);
      Send(DATE_DIGITS);
      Pause(DATE_DIGITS_PAUSE_MS);
    }
  };
  frame.afterSpeedBack = [this, &options, alone] {
    // The reboot only follows an item downloaded alone, not one that is part of a larger job.
    if (options.reboot && alone) {
      Frame16();
      Pause(REBOOT_PAUSE_MS);
    }
  };
  RunFrame(frame);
}

void JobPrediction::NandItem(const ItemWrite& write, const DownloadOptions& options) {
  const DownloadItemInfo& item = ItemInfo(write.key);
  Frame frame;
  frame.step = item.step;
  frame.driver = Flash::Nand;
  frame.cableAfterWorkPauseMs = NAND_UART_AFTER_TRANSFER_MS;
  frame.work = [this, &write, &item, &options] {
    PredictedStep& step = steps_.back();
    step.item = write.key;
    step.writesItem = true;
    if (item.population) {
      // The HVZ format setting's pause comes with the counted load.
      const std::optional<LineLoad> load =
          settings_.countFileSystem ? settings_.countFileSystem(write.fileSystem) : std::nullopt;
      // When no counter is set, or the count fails, the population step gets no bytes and no time.
      if (!load) return;
      Send(load->bytesOut);
      Receive(load->bytesIn);
      Pause(load->pauseMs);
      return;
    }
    // A write at the raw address always covers the full raw size, whatever the file size.
    const bool raw = write.address == RAW_NAND_ADDRESS;
    const uint64_t length = raw ? RAW_NAND_SIZE : write.size;
    step.ranges.push_back({write.address, length});
    NandProgram(length, raw);
    if (options.verify) ReadBack(length, PHONE_NAND_READ_BLOCK);
  };
  frame.afterSpeedBack = [this, &options, &item] {
    Pause(NAND_AFTER_TRANSFER_MS);
    // Only the file system item ends with the reboot frame.
    if (options.reboot && item.key == ItemKey::FileSystem) {
      Frame16();
      Pause(REBOOT_PAUSE_MS);
    }
  };
  RunFrame(frame);
}

void JobPrediction::NandEraseStep(bool reloadDriver) {
  Frame frame;
  frame.step = JobStep::NandAllErase;
  frame.driver = Flash::Nand;
  frame.reloadDriver = reloadDriver;
  frame.work = [this] {
    Frame16();
    Receive(2);  // its two marks
    Pause(ERASE_SETTLE_MS);
  };
  RunFrame(frame);
  // After a NAND erase the NAND driver is taken to be running.
  driver_ = DRIVER_NAND;
}

void JobPrediction::Download(const DownloadPlan& plan) {
  ChangeDriverFor(plan.flash);
  const DownloadOptions& options = plan.options;
  // All NOR+NAND: the NOR items, then a reconnect to drop the NOR driver, a NAND erase that
  // reloads the driver, and then the two NAND items.
  if (plan.options.choice == CHOICE_ALL_NOR_NAND) {
    NorItem(plan.Write(ItemKey::ImageSet), options, false);
    if (options.withCalset) NorItem(plan.Write(ItemKey::Calset), options, false);
    Reconnect();
    NandEraseStep(true);
    if (Uart()) Pause(NOR_NAND_CABLE_BEFORE_NAND_MS);
    NandItem(plan.Write(ItemKey::Rsrc1), options);
    Pause(BETWEEN_NAND_ITEMS_MS);
    NandItem(plan.Write(ItemKey::FileSystem), options);
    return;
  }
  if (plan.item == ITEM_ALL_IMAGES) {
    if (plan.flash == Flash::Nor) {
      NorItem(plan.Write(ItemKey::ImageSet), options, false);
      if (options.withCalset) NorItem(plan.Write(ItemKey::Calset), options, false);
    } else {
      NandItem(plan.Write(ItemKey::Rsrc1), options);
      Pause(BETWEEN_NAND_ITEMS_MS);
      NandItem(plan.Write(ItemKey::FileSystem), options);
    }
    return;
  }
  // A single item: an unknown code predicts nothing.
  const DownloadItemInfo* item = ItemByCode(plan.item);
  if (item == nullptr) return;
  if (item->flash == Flash::Nor) {
    NorItem(plan.Write(item->key), options, true);
  } else {
    NandItem(plan.Write(item->key), options);
  }
}

void JobPrediction::StartAll(const DownloadPlan& plan) {
  // Unlike Download, StartAll connects first and writes both resource items, with no pause between
  // the NAND items.
  Connect();
  const DownloadOptions& options = plan.options;
  NorItem(plan.Write(ItemKey::ImageSet), options, false);
  if (options.withCalset) NorItem(plan.Write(ItemKey::Calset), options, false);
  Reconnect();
  NandEraseStep(true);
  NandItem(plan.Write(ItemKey::Rsrc1), options);
  NandItem(plan.Write(ItemKey::Rsrc2), options);
  NandItem(plan.Write(ItemKey::FileSystem), options);
}

// --- Erase, format, boot loader, dumps ------------------------------------------------

void JobPrediction::NandErase() {
  ChangeDriverFor(Flash::Nand);
  NandEraseStep(false);
}

void JobPrediction::NorAreaErase(bool bootloader) {
  ChangeDriverFor(Flash::Nor);
  Frame frame;
  frame.step = bootloader ? JobStep::BootloaderErase : JobStep::NorHvzErase;
  frame.driver = Flash::Nor;
  frame.afterOpenPauseMs = NOR_ERASE_LINK_PAUSE_MS;
  frame.cableBeforeWorkPauseMs = NOR_ERASE_LINK_PAUSE_MS;
  frame.work = [this] { Frame16(); };
  frame.afterSpeedBack = [this] {
    Frame16();  // the restart
    Pause(REBOOT_PAUSE_MS);
  };
  RunFrame(frame);
  // The erase frame ends with a restart, so no driver is taken to be running afterwards.
  driver_ = DRIVER_NONE;
}

void JobPrediction::Format(bool rkd) {
  ChangeDriverFor(Flash::Nand);
  Frame frame;
  frame.step = rkd ? JobStep::RkdFormat : JobStep::HvzFormat;
  frame.driver = Flash::Nand;
  frame.pauseBeforeCableOpen = false;
  frame.beforeWorkPauseMs = FORMAT_LINK_PAUSE_MS;
  frame.work = [this, rkd] {
    Frame16();
    Pause(rkd ? RKD_FORMAT_SETTING_PAUSE_MS : HVZ_FORMAT_SETTING_PAUSE_MS);
  };
  RunFrame(frame);
  driver_ = DRIVER_NAND;
}

void JobPrediction::BootloaderDownload() {
  // Two stages: a speed stage sent at 115200, then a switch to the chosen rate for the header and
  // the boot loader image.
  Begin(JobStep::BootloaderDownload);
  SetRate(115200);
  Send(SpeedStageImage.Length());
  Receive(1);
  Send(1);
  Receive(1);
  PortClose();
  SetRate(ChosenRate());
  Pause(SPEED_STAGE_SWITCH_MS);
  Send(1);     // 'Z'
  Receive(1);  // the header request
  Send(BOOTLOADER_HEADER);
  Receive(1 + WORD);
  Send(BootloaderImage.Length());
  Pause(SHORT_BLOCK_SUM_PAUSE_MS);
  Send(1);
  Receive(1);
  PortClose();
  // Replacing the boot loader leaves no driver running.
  driver_ = DRIVER_NONE;
}

// The dump job's frame (dump/dump_jobs.cpp), for its read-back and for the
// NAND partial erase alike: the port opens at once, a pause before the work,
// and after NAND work over the cable.
void JobPrediction::RunDumpFrame(Flash flash, JobStep step, std::function<void()> work) {
  ChangeDriverFor(flash);
  Frame frame;
  frame.step = step;
  frame.driver = flash;
  frame.pauseBeforeCableOpen = false;
  frame.beforeWorkPauseMs = DUMP_START_PAUSE_MS;
  if (flash == Flash::Nand) frame.cableAfterWorkPauseMs = NAND_UART_AFTER_TRANSFER_MS;
  frame.work = std::move(work);
  RunFrame(frame);
  // Records the dump's driver as running, so a following job of the same flash skips the
  // reconnect.
  driver_ = flash == Flash::Nand ? DRIVER_NAND : DRIVER_NOR;
}

void JobPrediction::Dump(Flash flash, uint32_t length) {
  const bool nand = flash == Flash::Nand;
  RunDumpFrame(flash, nand ? JobStep::NandDump : JobStep::NorDump, [this, length, nand] {
    // NAND dumps read in 0x10000 blocks and NOR dumps in 0x20000 blocks.
    ReadBack(length, nand ? PHONE_NAND_READ_BLOCK : PHONE_NOR_READ_BLOCK);
  });
}

void JobPrediction::NandPartialErase() {
  RunDumpFrame(Flash::Nand, JobStep::NandPartialErase, [this] {
    Frame16();
    Pause(ERASE_SETTLE_MS);
    Receive(2);
  });
}

}  // namespace qnv
