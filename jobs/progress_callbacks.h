#pragma once

#include <cstddef>
#include <cstdint>

namespace qnv {

struct JobContext;

// The window the three callbacks report to, installed once at start-up
// (null: the callbacks find no window and only trace the error).
void InstallJobCallbacks(JobContext* window);
JobContext* JobCallbackWindow();

// Program and erase progress: a tick per block (log line, bar, unit counter,
// blinking area button) or a status report that finishes the block's line.
void ProgressCallBackFunc(uint8_t tick, uint8_t status, uint32_t codeOrAddress,
                          int32_t valueOrLength, uint8_t erase);
// Read-back progress: one line per whole block.
void DumpBlockCallBack(uint8_t blockDone, const void* ignored, uint32_t address);
// Read-back data: appended to the window's dump file. False when the block
// could not be written, so the read-back stops instead of leaving a short
// dump that looks complete.
bool DumpDataSink(const uint8_t* data, size_t length);

// End report of a multi-step job: the total elapsed time and the notice box.
void FinishSequence(JobContext& ctx);

}  // namespace qnv
