#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "items/download_items.h"
#include "link/result_code.h"
#include "link/serial_link.h"
#include "session/job_outcome.h"

namespace qnv {

struct Session;

// How far a step got before it ended.
enum class StepEnd {
  DriverFailed,  // the flash driver could not be loaded
  SpeedRefused,  // the speed list gave no speed; no port was opened
  LinkDone,      // the job link was opened (or its open failed) and is released
};

// One step of a job as the shared frame runs it. The frame does what every
// NOR, NAND, dump, erase and format step does alike: the driver load over
// the cable, the header, the speed list, the job link, the speed switch, the
// pauses around the work, the speed back and the release of the link. The
// step brings its own work and end rules.
struct StepFrame {
  JobStep step = JobStep::None;  // the step a failed result names
  Flash driver = Flash::Nor;     // flash driver the step needs over the cable
  bool reloadDriver = false;     // load it even when it runs already
  std::string header;            // red, after the driver load
  // Over the cable the phone needs a moment before the port opens again.
  bool pauseBeforeCableOpen = true;
  // After the open's "OK", on either cable, before anything is sent.
  uint32_t afterOpenPauseMs = 0;
  // After the speed switch, just before the work: on either cable, and over
  // the cable only.
  uint32_t beforeWorkPauseMs = 0;
  uint32_t cableBeforeWorkPauseMs = 0;
  // Over the cable, after work that succeeded, before the speed goes back.
  uint32_t cableAfterWorkPauseMs = 0;

  // At the very start (before the driver load).
  std::function<void()> begin;
  // Just before the port is opened.
  std::function<void()> linkStarting;
  // The step's work on the open, speed-switched link: its lines, waits and
  // command. A code other than RC_OK ends the step; the work has logged and
  // shown its failure itself.
  std::function<ResultCode(SerialLink&)> work;
  // After the speed went back (optional): success lines, reboot. A code
  // other than RC_OK fails the step.
  std::function<ResultCode(SerialLink&)> afterSpeedBack;
  // End rules after the link is released: boxes, window state, counters.
  // Returns the step's result (usually `result` itself).
  std::function<JobResult(const JobResult& result, StepEnd end)> finish;
};

// Runs `step` on the session's job link; see StepFrame.
[[nodiscard]] JobResult RunStepFrame(Session& session, const StepFrame& step);

}  // namespace qnv
