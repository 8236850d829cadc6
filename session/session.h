#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "link/baud_code.h"
#include "link/link_mode.h"
#include "link/serial_link.h"
#include "platform/cancel.h"
#include "session/job_progress.h"
#include "session/operator_view.h"

namespace qnv {

// The cable the operator chose: the window's UART/USB choice, the command
// line's --cable. None until one is chosen.
enum class Cable : int { None = -1, Uart = 0, Usb = 1 };

// Which flash driver runs on the phone.
enum : uint8_t { DRIVER_NONE = 0, DRIVER_NOR = 1, DRIVER_NAND = 2 };

// What the window (or the command line) shares with the steps of a job: the
// operator's choices, the links and the connection state. The front end sets
// the choices before it starts a job; the worker owns the links while the job
// runs; atomics are read by the window while the worker writes them.
struct Session {
  Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  OperatorView* view = nullptr;

  // The stop request of this session's jobs: its runner requests it, every
  // link and pause of its steps obeys it. Each session has its own, so two
  // phones can be flashed from one process.
  platform::CancelToken cancel;

  // Operator's choices.
  int comPortIndex = -1;         // 0-based (COM1 is 0); -1 none
  std::string portNameOverride;  // when set, used instead of "COM%d" (a device path)
  int speedIndex = 0;            // Baud box: 0 115K, 1 460K, 2 921K
  Cable cable = Cable::Usb;      // as chosen; None until the window has a choice
  uint8_t linkMode = LINK_UART;  // the cable the links use: a LinkMode

  // Links: the window's own link for connect and loader downloads, and the
  // link of the running step. The job links may share their port with other
  // programs exactly when the connection link may (its `sharing`).
  SerialLink connectionLink{cancel};
  std::unique_ptr<SerialLink> jobLink;

  std::atomic<bool> connected{false};
  // A job's worker is running; the Disconnect button clears it.
  std::atomic<bool> jobRunning{false};

  // Job state: the worker writes it, the window reads it.
  std::atomic<uint8_t> downloadItem{0};           // DownloadItem code of the job started last
  std::atomic<uint8_t> driverState{DRIVER_NONE};  // the flash driver running on the phone
  std::atomic<uint8_t> flashTypeByte{0};          // the last driver's flash-type answer
  JobProgress progress;

  // What the session tells once per job (the worker's): the slow adapter.
  bool slowAdapterWarned = false;
  // The worker calls it first thing in every job.
  void BeginJob() { slowAdapterWarned = false; }

  // "COM%d" with the 1-based port number, or the override; "" when no port
  // has been chosen.
  std::string PortName() const;
  // The BaudCode of the speed choice (0 when the index is out of range).
  BaudCode ChosenBaudCode() const { return BaudCodeFromSpeedIndex(speedIndex); }
};

}  // namespace qnv
