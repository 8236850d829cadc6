#pragma once

#include <string>
#include <string_view>

#include "platform/native_handle.h"
#include "platform/output_sink.h"

// What OutputSink asks of the system it runs on.
namespace qnv::platform::output_sink_backend {

// Opens a file the user named for an output (see OutputSink::Open).
OutputOpenResult OpenOutput(const std::string& path, OutputMode mode, NativeHandle* out,
                            std::string* error);
// The handle behind one of the process's own descriptors (1, 2); kNoHandle
// when there is none.
NativeHandle DescriptorHandle(int fd);
// Writes all the bytes: "" when they went, else the system's reason.
std::string WriteAll(NativeHandle handle, std::string_view bytes);
void CloseOutput(NativeHandle handle);

}  // namespace qnv::platform::output_sink_backend
