#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/event_log.h"
#include "sim/sim_options.h"

namespace qnv::sim {

class PhoneCore;
class FlashStore;
class FileSystemModel;
class PtyPort;

// Flash sizes of the simulated phone.
inline constexpr uint32_t kNorSize = 32u * 1024 * 1024;
inline constexpr uint32_t kNandSize = 64u * 1024 * 1024;
inline constexpr uint32_t kNandBlockSize = 0x20000;  // erase block
inline constexpr uint32_t kNandSpareSize = 4096;     // spare bytes per erase block

// The phone on a pseudo-terminal, run by its own thread. The tool opens
// PortPath() (or the symbolic link of options.linkPath) as its serial port.
// Delays follow platform::TimeScale(), shared with the tool in-process.
class Simulator {
 public:
  explicit Simulator(SimOptions options);
  ~Simulator();  // Stop()
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // Creates the port (over USB it appears later) and starts the thread.
  bool Start(std::string* error);
  // Stops the thread, removes the link, saves state and export folder.
  void Stop();
  bool Running() const { return running_.load(); }

  // Device path of the pseudo-terminal the tool opens ("" while a USB port
  // is absent). With a link path set, that path is the stable name.
  std::string SlavePath() const;
  // The link path when set, else the slave path.
  std::string PortPath() const;

  // Operator actions.
  void PowerCycle();  // off and on again; flash is kept
  void PowerOff();

  // Flash contents (copies); ranges are clipped to the flash.
  std::vector<uint8_t> ReadNor(uint32_t address, uint32_t length) const;
  // Bytes the phone took from the tool since it was started.
  int64_t BytesIn() const;
  std::vector<uint8_t> ReadNand(uint32_t address, uint32_t length) const;
  std::vector<uint8_t> ReadNandSpare(uint32_t address, uint32_t length) const;
  // Writes straight into flash, e.g. to prepare a read-back.
  void WriteNor(uint32_t address, const std::vector<uint8_t>& data);
  void WriteNand(uint32_t address, const std::vector<uint8_t>& data);
  // Date of the last FC_SetDate ("YYYYMMDD"), "" if none.
  std::string Date() const;
  // File system as built: path ("dir/file") -> contents; directories have
  // a trailing '/' and empty contents.
  std::vector<std::pair<std::string, std::vector<uint8_t>>> Files() const;
  // What the phone runs now: "off", "boot-window", "normal-boot",
  // "download", "nor-driver", "nand-driver", "usb-loader", "speed-stage",
  // "refused", "silent".
  std::string StateName() const;
  // Line speed of the phone, bits per second.
  uint32_t LineSpeed() const;
  // Changes options.readDelayMs while the phone runs (a test connects at
  // once, then makes the phone read late).
  void SetReadDelay(uint32_t ms) { readDelayMs_.store(ms); }

  const EventLog& Log() const { return *log_; }
  EventLog& Log() { return *log_; }
  // Waits (wall clock) until pred(events) is true; false on time-out.
  bool WaitFor(const std::function<bool(const EventLog&)>& pred, double timeoutMs) const;

 private:
  void Run();
  void SaveState();

  SimOptions options_;
  std::unique_ptr<EventLog> log_;
  std::unique_ptr<FlashStore> flash_;
  std::unique_ptr<FileSystemModel> fs_;
  std::unique_ptr<PhoneCore> core_;
  std::unique_ptr<PtyPort> port_;
  std::thread thread_;
  std::atomic<bool> running_{false};
  std::atomic<bool> stop_{false};
  std::atomic<uint32_t> readDelayMs_{0};
  mutable std::mutex mutex_;  // guards core, flash and file system
  double protocolMs_ = 0;     // phone time, guarded by mutex_
  std::string slavePath_;     // guarded by mutex_
};

}  // namespace qnv::sim
