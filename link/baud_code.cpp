/*
 * Maps one-byte speed codes to bit rates and back through a single table, and maps the window's
 * speed index to a code through a shorter offered list. Every lookup returns 0 when nothing
 * matches.
 */
#include "link/baud_code.h"

namespace qnv {

namespace {

struct SpeedEntry {
  BaudCode code;
  uint32_t bitsPerSecond;
};

// Both directions of lookup scan this table in order and stop at the first match.
constexpr SpeedEntry kSpeeds[] = {
    {BAUD_115200, 115200},
    {BAUD_460800, 460800},
    {BAUD_921600, 921600},
    {BAUD_812000, 812000},
};

// What the window's speed list offers, in its order; 812,000 is not offered.
constexpr BaudCode kSpeedList[] = {BAUD_115200, BAUD_460800, BAUD_921600};

}  // namespace

uint32_t BaudCodeToRate(BaudCode code) {
  for (const auto& s : kSpeeds) {
    if (s.code == code) return s.bitsPerSecond;
  }
  return 0;
}

BaudCode RateToBaudCode(uint32_t bitsPerSecond) {
  for (const auto& s : kSpeeds) {
    if (s.bitsPerSecond == bitsPerSecond) return s.code;
  }
  return 0;
}

bool IsOfferedSpeed(BaudCode code) {
  for (BaudCode offered : kSpeedList) {
    if (offered == code) return true;
  }
  return false;
}

BaudCode BaudCodeFromSpeedIndex(int index) {
  // For example, index 3 gives 0 and not BAUD_812000, because the offered list holds only three
  // codes.
  if (index < 0 || index >= static_cast<int>(sizeof kSpeedList / sizeof kSpeedList[0])) return 0;
  return kSpeedList[index];
}

}  // namespace qnv
