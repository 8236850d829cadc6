#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "link/transfer.h"
#include "platform/cancel.h"
#include "platform/clock.h"
#include "tests/support/pty_pair.h"
#include "tests/support/scripted_phone.h"

namespace qnv::test {

// One call of the progress callback, as the engine made it.
struct ProgressCall {
  uint8_t tick;
  uint8_t status;
  uint32_t codeOrAddress;
  int32_t valueOrLength;
  uint8_t erase;
  bool operator==(const ProgressCall&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const ProgressCall& c) {
  return os << "(" << int(c.tick) << ", " << int(c.status) << ", 0x" << std::hex << c.codeOrAddress
            << std::dec << ", " << c.valueOrLength << ", " << int(c.erase) << ")";
}

// A host link opened on a pseudo-terminal with a scripted phone on the other
// end. The phone's pauses run at 1/20 of their length.
class TransferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previousScale_ = platform::TimeScale();
    platform::SetTimeScale(0.05);
    ASSERT_TRUE(pty_.Ok());
    link_.portName = pty_.SlavePath();
    link_.baudCode = BAUD_115200;
    link_.cancel = &cancel_;
    ASSERT_EQ(PortOpen(link_, LinkParity::None), RC_OK);
  }

  void TearDown() override {
    phone_.Stop(0);
    link_.Reset();
    for (const auto& path : files_) std::filesystem::remove(path);
    platform::SetTimeScale(previousScale_);
  }

  std::string WriteFile(const std::vector<uint8_t>& bytes) {
    static std::atomic<int> counter{0};
    const auto path =
        std::filesystem::path(::testing::TempDir()) /
        ("qnv_transfer_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + ".bin");
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    files_.push_back(path);
    return path.string();
  }

  ProgressCallback Recorder() {
    return [this](uint8_t tick, uint8_t status, uint32_t code, int32_t value, uint8_t erase) {
      calls_.push_back({tick, status, code, value, erase});
    };
  }

  // The progress calls without the per-piece calls (0, 0, ...), which the
  // window ignores.
  std::vector<ProgressCall> Significant() const {
    std::vector<ProgressCall> out;
    for (const auto& c : calls_) {
      if (c.tick != 0 || c.status != 0) out.push_back(c);
    }
    return out;
  }

  // Ends the script and checks the phone saw everything it expected.
  void StopPhone() {
    phone_.Stop();
    EXPECT_EQ(phone_.Error(), "");
  }

  PtyPair pty_;
  ScriptedPhone phone_{pty_.MasterFd()};
  platform::CancelToken cancel_;
  SerialLink link_;
  std::vector<ProgressCall> calls_;

 private:
  double previousScale_ = 1.0;
  std::vector<std::filesystem::path> files_;
};

// Test data: a recognisable pattern that differs from block to block.
inline std::vector<uint8_t> Pattern(size_t n, uint8_t seed = 1) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + seed + (i >> 8));
  return bytes;
}

inline std::vector<uint8_t> Slice(const std::vector<uint8_t>& bytes, size_t from, size_t n) {
  return {bytes.begin() + static_cast<std::ptrdiff_t>(from),
          bytes.begin() + static_cast<std::ptrdiff_t>(from + n)};
}

inline uint8_t Sum(const std::vector<uint8_t>& bytes) {
  uint32_t s = 0;
  for (uint8_t b : bytes) s += b;
  return static_cast<uint8_t>(s);
}

inline std::vector<uint8_t> FrameBytes(uint32_t code, uint32_t p1, uint32_t p2) {
  const auto a = CommandFrame{code, p1, p2, FRAME_TRAILER}.Encode();
  return {a.begin(), a.end()};
}

inline void Append(std::vector<uint8_t>& to, const std::vector<uint8_t>& bytes) {
  to.insert(to.end(), bytes.begin(), bytes.end());
}

}  // namespace qnv::test
