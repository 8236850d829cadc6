#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "jobs/operator_view.h"
#include "link/baud_code.h"
#include "link/link_mode.h"
#include "link/serial_link.h"

namespace qnv {

// Which flash driver runs on the phone.
enum : uint8_t { DRIVER_NONE = 0, DRIVER_NOR = 1, DRIVER_NAND = 2 };

// Process-wide job state. The worker writes it, the window reads it, so every
// field is atomic.
extern std::atomic<uint8_t> DownloadItem;
extern std::atomic<uint8_t> DriverState;
extern std::atomic<int32_t> g_unitsDone;
extern std::atomic<int32_t> g_unitsTotal;
extern std::atomic<uint32_t> g_bytesSinceUnit;
// The flash-type answer read by the last driver download; starts at 0.
extern std::atomic<uint8_t> FlashTypeByte;

// What the window (or the command line) shares with the steps of a job: the
// operator's choices, the links and the connection state. The front end sets
// the choices before it starts a job; the worker owns the links while the job
// runs; atomics are read by the window while the worker writes them.
struct Session {
  OperatorView* view = nullptr;

  // Operator's choices.
  int comPortIndex = -1;         // 0-based (COM1 is 0); -1 none
  std::string portNameOverride;  // when set, used instead of "COM%d" (a device path)
  int speedIndex = 0;            // Baud box: 0 115K, 1 460K, 2 921K
  uint8_t linkMode = LINK_UART;  // the cable: a LinkMode

  // Links: the window's own link for connect and loader downloads, and the
  // link of the running step.
  SerialLink connectionLink;
  std::unique_ptr<SerialLink> jobLink;

  std::atomic<bool> connected{false};
  // A job's worker is running; the Disconnect button clears it.
  std::atomic<bool> jobRunning{false};
  std::atomic<int> jobPercent{0};
  std::atomic<double> totalElapsedSeconds{0.0};

  // "COM%d" with the 1-based port number, or the override; "" when no port
  // has been chosen.
  std::string PortName() const;
  // The BaudCode of the speed choice (0 when the index is out of range).
  BaudCode ChosenBaudCode() const { return BaudCodeFromSpeedIndex(speedIndex); }
};

}  // namespace qnv
