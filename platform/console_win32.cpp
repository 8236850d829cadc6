#include <atomic>

#include "platform/console.h"
#include "platform/console_backend_win32.h"

namespace qnv::platform {

namespace {

DWORD StdHandleId(StdStream stream) {
  switch (stream) {
    case StdStream::In:
      return STD_INPUT_HANDLE;
    case StdStream::Out:
      return STD_OUTPUT_HANDLE;
    case StdStream::Err:
      return STD_ERROR_HANDLE;
  }
  return STD_OUTPUT_HANDLE;
}

HANDLE StdHandle(StdStream stream) {
  const HANDLE handle = GetStdHandle(StdHandleId(stream));
  return handle == INVALID_HANDLE_VALUE ? nullptr : handle;
}

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && GetConsoleMode(handle, &mode) != 0;
}

// Whether the console writes what comes after ESC [ as colour: switched on
// once for standard output and error; false where the console refused.
struct ColourConsoles {
  bool out = true;
  bool err = true;
};

bool TakesEscapes(HANDLE handle) {
  DWORD mode = 0;
  if (handle == nullptr || GetConsoleMode(handle, &mode) == 0) return true;  // no console
  if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) return true;
  return SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

const ColourConsoles& Colours() {
  static const ColourConsoles colours = [] {
    ColourConsoles c;
    c.out = TakesEscapes(StdHandle(StdStream::Out));
    c.err = TakesEscapes(StdHandle(StdStream::Err));
    return c;
  }();
  return colours;
}

using CompareObjectHandlesFn = BOOL(WINAPI*)(HANDLE, HANDLE);

// Windows 10 can tell whether two handles are one object; older systems
// and Wine may not have the call.
CompareObjectHandlesFn CompareObjects() {
  static const CompareObjectHandlesFn compare = [] {
    const HMODULE module = GetModuleHandleW(L"kernelbase.dll");
    if (module == nullptr) return CompareObjectHandlesFn{};
    return reinterpret_cast<CompareObjectHandlesFn>(
        reinterpret_cast<void*>(GetProcAddress(module, "CompareObjectHandles")));
  }();
  return compare;
}

// The watcher's side of the hand-off: the handler counts each interrupt
// into the semaphore and the watcher's thread takes them one by one. Both
// live as long as the process: the system may call the handler while a
// watcher is being taken down.
HANDLE Interrupts() {
  static const HANDLE semaphore = CreateSemaphoreW(nullptr, 0, 0x7fffffff, nullptr);
  return semaphore;
}
// Set while no watcher runs: the closing console waits for that.
HANDLE WatcherEnded() {
  static const HANDLE event = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  return event;
}
std::atomic<bool> watching{false};

}  // namespace

namespace console_backend {

bool HandOffInterrupt(DWORD controlType) {
  switch (controlType) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
      break;
    default:
      return false;
  }
  if (!watching.load()) return false;
  return ReleaseSemaphore(Interrupts(), 1, nullptr) != 0;
}

BOOL WINAPI OnConsoleControl(DWORD controlType) {
  if (!HandOffInterrupt(controlType)) return FALSE;
  // The process ends when the handler returns from a closing console: give
  // the job the few seconds the system allows to cancel cleanly first.
  if (controlType == CTRL_CLOSE_EVENT) WaitForSingleObject(WatcherEnded(), 4500);
  return TRUE;
}

bool SameOpenFile(HANDLE a, HANDLE b) {
  if (a == nullptr || b == nullptr || a == INVALID_HANDLE_VALUE || b == INVALID_HANDLE_VALUE)
    return false;
  if (a == b) return true;
  if (const CompareObjectHandlesFn compare = CompareObjects(); compare && compare(a, b))
    return true;
  if (IsConsole(a) && IsConsole(b)) return true;
  if (GetFileType(a) != FILE_TYPE_DISK || GetFileType(b) != FILE_TYPE_DISK) return false;
  BY_HANDLE_FILE_INFORMATION first{};
  BY_HANDLE_FILE_INFORMATION second{};
  if (GetFileInformationByHandle(a, &first) == 0 || GetFileInformationByHandle(b, &second) == 0)
    return false;
  return first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
         first.nFileIndexHigh == second.nFileIndexHigh &&
         first.nFileIndexLow == second.nFileIndexLow;
}

}  // namespace console_backend

// A console only: the C runtime's isatty is true for any character device,
// NUL and COM ports included, and "< NUL" must not make the tool ask.
bool IsTerminal(StdStream stream) {
  return IsConsole(StdHandle(stream));
}

int TerminalColumns(StdStream stream) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  const HANDLE handle = StdHandle(stream);
  if (handle == nullptr || GetConsoleScreenBufferInfo(handle, &info) == 0) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

bool SameFile(StdStream a, StdStream b) {
  return console_backend::SameOpenFile(StdHandle(a), StdHandle(b));
}

bool ConsoleTakesColour(StdStream stream) {
  switch (stream) {
    case StdStream::Out:
      return Colours().out;
    case StdStream::Err:
      return Colours().err;
    case StdStream::In:
      break;
  }
  return TakesEscapes(StdHandle(stream));
}

InterruptWatcher::InterruptWatcher(std::function<void(int)> onInterrupt)
    : onInterrupt_(std::move(onInterrupt)) {
  const HANDLE interrupts = Interrupts();
  // Interrupts handed to an earlier watcher after it stopped are not ours.
  while (WaitForSingleObject(interrupts, 0) == WAIT_OBJECT_0) {
  }
  ResetEvent(WatcherEnded());
  watching.store(true);
  SetConsoleCtrlHandler(console_backend::OnConsoleControl, TRUE);
  thread_ = std::thread([this, interrupts]() {
    int count = 0;
    for (;;) {
      if (WaitForSingleObject(interrupts, INFINITE) != WAIT_OBJECT_0) return;
      if (stopping_.load()) return;
      onInterrupt_(++count);
    }
  });
}

InterruptWatcher::~InterruptWatcher() {
  watching.store(false);
  stopping_.store(true);
  ReleaseSemaphore(Interrupts(), 1, nullptr);
  thread_.join();
  // A closing console's handler may be waiting for this: let it go before
  // the handler is taken off, which may wait for handlers that are running.
  SetEvent(WatcherEnded());
  SetConsoleCtrlHandler(console_backend::OnConsoleControl, FALSE);
}

}  // namespace qnv::platform
