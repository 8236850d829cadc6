#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/wire_trace.h"

namespace qnv {

// What the bytes of one port call are, for the wire trace; null when they
// are nothing known. Known are:
// - host to phone, 16 bytes with the frame trailer: the command frame's code
//   name ("FC_NorProgram"; "FC_unknown" for a code of no command);
// - one byte asked for alone: host to phone FP_Ack, FP_UsbFinish,
//   DOWNLOAD_START; phone to host the status characters (FP_...),
//   BOOT_SIGNAL and the echoed DOWNLOAD_START.
// Names go by value: a one-byte answer that is no status (a flash type, an
// erase mark) is named after the status of the same value.
const char* WireFrameName(platform::WireDirection direction, const uint8_t* bytes, size_t count,
                          size_t requested);

// Name of a command code ("FC_NandRead"), null for a code of no command.
const char* CommandCodeName(uint32_t code);

// Starts the wire trace into `path` with the names above.
bool StartNamedWireTrace(const std::string& path, std::string* error);
// The same into an opened sink.
void StartNamedWireTrace(std::unique_ptr<platform::OutputSink> sink);

}  // namespace qnv
