#pragma once

#include <cstdint>
#include <string>

namespace qnv::sim {

// How the phone is reached: a serial cable to its UART, or its USB port,
// which appears as a serial port only while the phone runs.
enum class Cable { Uart, Usb };

// When the phone is switched on.
enum class PowerOn {
  // When the tool opens the port for the boot handshake (the open with
  // parity checking on), as the operator does when told to turn it on; a
  // running phone is restarted then. Over USB: at start.
  OnOpen,
  // At start, or powerOnDelayMs after it.
  AtStart,
};

// Deterministic faults; each is off at its default, and they combine.
// Block numbers count the blocks of one transfer from 0.
struct FaultOptions {
  int resendAtBlock = -1;          // answer FP_Resend once for this block
  int wrongEchoAtBlock = -1;       // echo a wrong checksum once for this block (NAND program)
  int failAtBlock = -1;            // answer FP_Failed for this block
  bool addrWrong = false;          // refuse every program/read with FP_AddrWrong
  bool imageTooLarge = false;      // refuse every program/read with FP_ImageTooLarge
  bool unknownFlashId = false;     // answer flash-ID queries with 0xFF
  int64_t silenceAfterBytes = -1;  // stop answering once this many bytes came in
  int64_t hangUpAfterBytes = -1;   // the port disappears once this many bytes came in
  int noiseBytes = 0;              // noise bytes before the first boot signal
  bool noiseOnly = false;          // noise instead of the boot signal, then silence
  uint32_t oversizeBlock = 0;      // ask for blocks of this size instead (larger than any buffer)
  bool wrongSpeedStageAnswer = false;  // answer the speed stage with a wrong byte
  // Once, after a program transfer that wrote this many bytes or more: the
  // byte this far from its start address reads back inverted.
  int64_t flipAfterWrite = -1;
};

struct SimOptions {
  Cable cable = Cable::Uart;
  PowerOn powerOn = PowerOn::OnOpen;
  uint32_t powerOnDelayMs = 0;   // with PowerOn::AtStart
  uint32_t bootWindowMs = 5000;  // boot code sends the boot signal this long
  uint32_t bootSignalPeriodMs = 50;
  uint32_t usbAppearMs = 1500;          // USB port appears this long after power-on
  uint32_t programBlockSize = 0x20000;  // block size the phone asks for when programming
  uint32_t readBlockSize = 0x10000;     // block size of a read-back
  uint8_t norFlashId = 0x10;            // "NRX7731TB 256"
  uint8_t nandFlashId = 0x55;           // "NF5616A01B 256"
  bool pacing = false;                  // deliver bytes at the phone's line speed
  // With pacing: take up to this many of the tool's bytes into the phone's
  // receive queue at once, as a UART driver does, and process them at the
  // line's speed from there (0 = take them only at the line's speed).
  uint32_t readAheadBytes = 0;
  bool strictLine = false;  // drop bytes that arrive at a speed the phone does not use
  // The phone takes the tool's bytes this long (wall clock) after they
  // reached the port, as behind an adapter that holds them: until then they
  // are on the tool's side, and the tool's purge of its output drops them.
  uint32_t readDelayMs = 0;
  std::string linkPath;     // keep a symbolic link to the port here ("" = none)
  std::string stateDir;     // keep flash, date and file system here between runs ("" = memory only)
  std::string exportDir;    // export the phone's file system here ("" = none)
  std::string wireLogPath;  // write every byte and event here ("" = none)
  FaultOptions faults;
};

}  // namespace qnv::sim
