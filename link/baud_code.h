#pragma once

#include <cstdint>

namespace qnv {

// One byte naming a line speed; the same byte travels to the phone.
using BaudCode = uint8_t;

enum : uint8_t {
  BAUD_115200 = 0x88,
  BAUD_460800 = 0x8A,
  BAUD_921600 = 0x8B,
  BAUD_812000 = 0x93,
};

// Bits per second of a code, 0 for any other byte.
uint32_t BaudCodeToRate(BaudCode code);
// Code of exactly one of the four rates, 0 for any other rate.
BaudCode RateToBaudCode(uint32_t bitsPerSecond);

// The three speeds the tool offers (115,200, 460,800 and 921,600); the
// phone's fourth code is never chosen.
bool IsOfferedSpeed(BaudCode code);

// The speed list of the window: index 0, 1, 2 -> 115,200, 460,800, 921,600.
// Any other index gives 0.
BaudCode BaudCodeFromSpeedIndex(int index);

}  // namespace qnv
