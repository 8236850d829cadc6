#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "items/download_items.h"
#include "items/download_plan.h"
#include "link/baud_code.h"
#include "link/link_mode.h"
#include "session/job_outcome.h"

namespace qnv {

// Bytes the line holds between the host's port and the phone when a write
// returns: a pause that follows a send runs while they still cross. A
// serial port's output buffer holds a page; a pseudo-terminal about 20 KiB
// (measured: what a write may put into one that nobody reads).
inline constexpr size_t kLineQueueBytes = 4096;
inline constexpr size_t kPseudoTerminalQueueBytes = 20 * 1024;

struct PredictionSettings {
  uint8_t linkMode = LINK_UART;
  BaudCode speed = BAUD_115200;  // the speed chosen for the jobs
  double timeScale = 1.0;        // the pauses' scale, as the tool runs them
  size_t lineQueueBytes = kLineQueueBytes;
  FileSystemLoadCounter countFileSystem;
};

// A flash range an item writes.
struct PlannedRange {
  uint32_t address = 0;
  uint64_t bytes = 0;
};

// One step of a predicted job, with what it puts on the line.
struct PredictedStep {
  JobStep step = JobStep::None;
  const char* name = "";             // the step's name; "Reconnect" and "Disconnect" for theirs
  ItemKey item = ItemKey::ImageSet;  // the download steps only
  bool writesItem = false;
  std::vector<PlannedRange> ranges;  // the download steps: what the item writes
  uint64_t bytesOut = 0;
  uint64_t bytesIn = 0;
  double wireSeconds = 0;   // the bytes' time at their speeds
  double pauseSeconds = 0;  // the fixed pauses, scaled, less what runs under the wire
  double Seconds() const { return wireSeconds + pauseSeconds; }
};

// The time the jobs of a plan will take, walked step by step as the steps
// run them, without a port: every byte on the wire at the speed it travels
// (ten bits a byte, eleven in the boot handshake) and every fixed pause of
// the protocol. The phone is taken to answer at once and to ask for blocks
// of its main block size. Not counted: when the operator switches the phone
// on, the phone's own work (an erase, a format), the host's turnarounds.
// The jobs are added in the order they run; the session's driver state is
// followed from one to the next as the phone would have it.
class JobPrediction {
 public:
  explicit JobPrediction(PredictionSettings settings);

  void Connect();     // START, from the phone's boot signal on
  void Disconnect();  // DISCONNECT
  // A DOWNLOAD press: one item of `plan.item`, or the whole-flash rows.
  void Download(const DownloadPlan& plan);
  // START with "Auto All Download": the connect, then every item.
  void StartAll(const DownloadPlan& plan);
  void NandErase();
  void NorAreaErase(bool bootloader);
  void Format(bool rkd);
  void BootloaderDownload();
  // A dump of `length` bytes from `address`, or the NAND partial erase.
  void Dump(Flash flash, uint32_t length);
  void NandPartialErase();

  const std::vector<PredictedStep>& Steps() const { return steps_; }
  double Seconds() const;
  // Where the next job's steps begin, for a caller that splits by job.
  size_t StepCount() const { return steps_.size(); }

 private:
  struct Frame;

  PredictedStep& Begin(JobStep step, const char* name = nullptr);
  PredictedStep& Current();
  // The wire and the pauses, on the current step. Bytes sent are counted at
  // the line's speed in full; a pause that follows runs while the last of
  // them, those the line still holds, cross.
  void Send(uint64_t bytes);
  void Receive(uint64_t bytes);
  void Pause(uint64_t ms);
  double WireSeconds(uint64_t bytes) const;
  void Frame16();  // a command frame
  void SetRate(uint32_t bitsPerSecond, double bitsPerByte = 10.0);

  void PortClose();
  void LinkCreate(uint32_t rate);
  void LinkRelease();
  void LoadDriver(Flash flash);
  void ChangeDriverFor(Flash flash);
  void RunFrame(const Frame& frame);
  void RunDumpFrame(Flash flash, JobStep step, std::function<void()> work);
  void NorItem(const ItemWrite& write, const DownloadOptions& options, bool alone);
  void NandItem(const ItemWrite& write, const DownloadOptions& options);
  void NorProgram(const ItemWrite& write, bool sections);
  void NandProgram(uint64_t length, bool raw);
  void ReadBack(uint64_t length, uint32_t blockSize);
  void NandEraseStep(bool reloadDriver);
  void Reconnect();

  bool Uart() const;
  uint32_t ChosenRate() const;

  PredictionSettings settings_;
  uint8_t driver_ = 0;  // DRIVER_NONE
  std::vector<PredictedStep> steps_;
  uint32_t rate_ = 115200;
  double bitsPerByte_ = 10.0;
  uint64_t queued_ = 0;  // bytes sent that the line still holds
};

}  // namespace qnv
