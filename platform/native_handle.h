#pragma once

namespace qnv::platform {

// What the system knows an open device, file or event by: a descriptor on
// POSIX systems, a HANDLE on Windows. Shared headers keep one of these
// instead of including the system's headers.
#ifdef _WIN32
using NativeHandle = void*;
inline const NativeHandle kNoHandle = nullptr;
#else
using NativeHandle = int;
inline constexpr NativeHandle kNoHandle = -1;
#endif

}  // namespace qnv::platform
