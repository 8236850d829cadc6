#pragma once

// Builders for what the tool sends, and a phone core fed without a port.

#include <cstdint>
#include <string>
#include <vector>

#include "link/target_image_table.h"
#include "sim/event_log.h"
#include "sim/file_system.h"
#include "sim/flash_store.h"
#include "sim/phone_core.h"
#include "sim/phone_protocol.h"
#include "sim/sim_options.h"

namespace qnv::sim::testing {

using Bytes = std::vector<uint8_t>;

inline void PutWord(Bytes& out, uint32_t w) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(w >> s));
}

inline Bytes Frame(uint32_t code, uint32_t p1 = 0, uint32_t p2 = 0) {
  Bytes f;
  PutWord(f, code);
  PutWord(f, p1);
  PutWord(f, p2);
  PutWord(f, wire::kFrameTrailer);
  return f;
}

inline Bytes Word(uint32_t w) {
  Bytes b;
  PutWord(b, w);
  return b;
}

inline uint8_t Sum(const Bytes& b) {
  unsigned s = 0;
  for (uint8_t x : b) s += x;
  return static_cast<uint8_t>(s);
}

// Deterministic data of n bytes.
inline Bytes Pattern(size_t n, uint32_t seed) {
  Bytes b(n);
  uint32_t x = seed * 2654435761u + 1;
  for (auto& v : b) {
    x = x * 1103515245u + 12345u;
    v = static_cast<uint8_t>(x >> 16);
  }
  return b;
}

// A target image of the given shape: header words, then a body.
inline Bytes Image(uint32_t loadAddress, uint32_t length, uint32_t seed = 7) {
  Bytes b;
  PutWord(b, loadAddress);
  PutWord(b, length - 8);
  Bytes body = Pattern(length - 8, seed);
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

// The images the tool sends, shaped by the build's table of target images.
inline Bytes Image(const TargetImageFacts& facts, uint32_t seed = 7) {
  return Image(facts.loadAddress, facts.length, seed);
}

inline Bytes NorDriverImage() {
  return Image(kNorDriverImageFacts);
}
inline Bytes NandDriverImage() {
  return Image(kNandDriverImageFacts);
}
inline Bytes PrebootImage() {
  return Image(kPrebootImageFacts);
}
inline Bytes SpeedStageImage() {
  return Image(kSpeedStageImageFacts);
}
inline Bytes UsbLoaderImage() {
  return Image(kUsbFlashLoaderImageFacts);
}

inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// One phone without a port: feed what the tool sends, read what it answers.
struct Phone {
  explicit Phone(SimOptions o = {}) : options(std::move(o)), core(options, flash, fs, log) {}

  Bytes Send(const Bytes& bytes, const HostLine& line = {}) {
    core.Feed(bytes.data(), bytes.size(), now, line);
    return core.TakeOutput();
  }
  Bytes Send(std::initializer_list<uint8_t> bytes) { return Send(Bytes(bytes)); }
  Bytes Tick(double ms) {
    now += ms;
    core.Tick(now);
    return core.TakeOutput();
  }
  // Power on, take one boot signal, answer it: the phone waits in download mode.
  void ToDownloadMode() {
    core.PowerOn(now);
    core.PortOpened(now, true);
    Tick(0);
    Send({wire::kDownloadStart});
  }
  void LoadNorDriver() {
    ToDownloadMode();
    Send(NorDriverImage());
  }
  void LoadNandDriver() {
    ToDownloadMode();
    Send(PrebootImage());
    Send(NandDriverImage());
  }
  std::string State() const { return core.StateName(); }

  SimOptions options;
  FlashStore flash;
  FileSystemModel fs;
  EventLog log;
  PhoneCore core;
  double now = 0;
};

}  // namespace qnv::sim::testing
