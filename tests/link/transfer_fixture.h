#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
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

// One significant progress report of an engine: a block sent or a status.
struct ProgressCall {
  enum class Kind { Block, Status };
  Kind kind = Kind::Status;
  uint32_t address = 0;                                   // Block
  uint32_t length = 0;                                    // Block
  ProgressStatus status = ProgressStatus::BlockAccepted;  // Status
  uint8_t checksum = 0;                                   // Status

  static ProgressCall Block(uint32_t address, uint32_t length) {
    return {Kind::Block, address, length, ProgressStatus::BlockAccepted, 0};
  }
  static ProgressCall Of(ProgressStatus status, uint8_t checksum = 0) {
    return {Kind::Status, 0, 0, status, checksum};
  }
  bool IsBlock() const { return kind == Kind::Block; }
  bool Is(ProgressStatus s) const { return kind == Kind::Status && status == s; }
  bool operator==(const ProgressCall&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const ProgressCall& c) {
  if (c.IsBlock()) {
    return os << "Block(0x" << std::hex << c.address << std::dec << ", " << c.length << ")";
  }
  return os << "Status(" << static_cast<int>(c.status) << ", 0x" << std::hex << int(c.checksum)
            << std::dec << ")";
}

// One piece of a block as the engine reported it.
struct PieceCall {
  uint32_t address = 0;
  uint32_t bytes = 0;
};

// Records the engines' reports: the significant ones in order, the pieces
// apart, grouped by the block they went out with.
class RecordingProgress final : public ProgressReport {
 public:
  explicit RecordingProgress(std::vector<ProgressCall>& calls) : calls_(calls) {}
  void PieceSent(uint32_t address, uint32_t bytes) override {
    ++pieces;
    openPieces_.push_back({address, bytes});
  }
  void BlockSent(uint32_t address, uint32_t length) override {
    calls_.push_back(ProgressCall::Block(address, length));
    blockPieces.push_back(openPieces_);
    openPieces_.clear();
  }
  void Status(ProgressStatus status, uint8_t checksum) override {
    calls_.push_back(ProgressCall::Of(status, checksum));
  }
  int pieces = 0;
  // The pieces before each BlockSent, in order.
  std::vector<std::vector<PieceCall>> blockPieces;

 private:
  std::vector<ProgressCall>& calls_;
  std::vector<PieceCall> openPieces_;
};

// Every block sent went out in pieces of 1..BLOCK_PIECE_SIZE bytes, each
// named by the block's address, that add up to the block.
inline void ExpectPiecesMakeUpEachBlock(const std::vector<ProgressCall>& calls,
                                        const RecordingProgress& recorder) {
  std::vector<ProgressCall> blocks;
  for (const ProgressCall& call : calls) {
    if (call.IsBlock()) blocks.push_back(call);
  }
  ASSERT_EQ(blocks.size(), recorder.blockPieces.size());
  for (size_t i = 0; i < blocks.size(); ++i) {
    SCOPED_TRACE(blocks[i]);
    uint64_t sum = 0;
    for (const PieceCall& piece : recorder.blockPieces[i]) {
      EXPECT_EQ(piece.address, blocks[i].address);
      EXPECT_GT(piece.bytes, 0u);
      EXPECT_LE(piece.bytes, BLOCK_PIECE_SIZE);
      sum += piece.bytes;
    }
    EXPECT_EQ(sum, blocks[i].length);
  }
}

// Readable names of parameterised cases.
inline std::string CableName(uint8_t mode) {
  return mode == LINK_UART ? "Uart" : "Usb";
}
inline std::string HexName(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%X", value);
  return text;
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

  ProgressReport& Recorder() { return recorder_; }

  // Ends the script and checks the phone saw everything it expected.
  void StopPhone() {
    phone_.Stop();
    EXPECT_EQ(phone_.Error(), "");
  }

  PtyPair pty_;
  ScriptedPhone phone_{pty_.MasterFd()};
  platform::CancelToken cancel_;
  SerialLink link_{cancel_};
  std::vector<ProgressCall> calls_;
  RecordingProgress recorder_{calls_};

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
