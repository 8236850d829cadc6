#pragma once

// What the Windows console backend lets its tests reach: the console's
// control handler, which the system calls on a thread of its own.

#include <windows.h>

namespace qnv::platform::console_backend {

// The console's control handler: true (handled) for Ctrl-C, Ctrl-Break and
// the closing of the console, each handed to the watcher's thread; false for
// the others, which the system's default handling then ends the process for.
BOOL WINAPI OnConsoleControl(DWORD controlType);

// The same with no wait for the watcher to finish: what a test calls.
bool HandOffInterrupt(DWORD controlType);

// Whether two handles write into one file: one handle, one kernel object
// (one pipe), two consoles, or one file on one volume.
bool SameOpenFile(HANDLE a, HANDLE b);

}  // namespace qnv::platform::console_backend
