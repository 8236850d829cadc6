#pragma once

// A phone on the master side of a pseudo-terminal that answers every block
// of the NOR flash driver's transfers, whatever the address and length: it
// programs any section in blocks of kBlock bytes, reads back what it was
// given (0xFF elsewhere) and takes the date. It refuses nothing and never
// falls silent, so a transfer ends only where the tool itself stops it.
//
// The phone works byte-driven on its own thread. Between two jobs, Reset()
// forgets the conversation and whatever the tool had sent; the tool's next
// open purges what the phone still had to say.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "link/command_frame.h"

namespace qnv::fuzz {

class AnsweringPhone {
 public:
  // Block size of the transfers: small, so that the sections of a small
  // image set still come in several blocks.
  static constexpr uint32_t kBlock = 512;

  explicit AnsweringPhone(int masterFd) : fd_(masterFd), thread_([this] { Serve(); }) {}
  ~AnsweringPhone() {
    stop_.store(true);
    thread_.join();
  }
  AnsweringPhone(const AnsweringPhone&) = delete;
  AnsweringPhone& operator=(const AnsweringPhone&) = delete;

  void Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    uint8_t drop[4096];
    while (::read(fd_, drop, sizeof drop) > 0) {
    }
    want_ = Want::Frame;
    in_.clear();
    out_.clear();
    pages_.clear();
  }

 private:
  enum class Want { Frame, Block, ReadAck, Date };
  using Page = std::array<uint8_t, 4096>;

  void Serve() {
    while (!stop_.load()) {
      pollfd p{fd_, static_cast<short>(POLLIN | (Pending() ? POLLOUT : 0)), 0};
      const int ready = ::poll(&p, 1, 2);
      // Nobody has the port open (the tool's side is held by the pair, so
      // this is rare): wait a moment instead of spinning.
      if (ready > 0 && (p.revents & (POLLHUP | POLLERR)) != 0) ::usleep(100);
      if (ready <= 0) continue;
      std::lock_guard<std::mutex> lock(mutex_);
      uint8_t chunk[4096];
      for (;;) {
        const ssize_t n = ::read(fd_, chunk, sizeof chunk);
        if (n <= 0) break;
        in_.insert(in_.end(), chunk, chunk + n);
      }
      Consume();
      Flush();
    }
  }

  bool Pending() {
    std::lock_guard<std::mutex> lock(mutex_);
    return !out_.empty();
  }

  void Flush() {
    while (!out_.empty()) {
      const ssize_t n = ::write(fd_, out_.data(), out_.size());
      if (n <= 0) return;
      out_.erase(out_.begin(), out_.begin() + n);
    }
  }

  size_t Needed() const {
    switch (want_) {
      case Want::Frame:
        return COMMAND_FRAME_SIZE;
      case Want::Block:
        return block_ + 1;  // the block and its checksum byte
      case Want::ReadAck:
        return 1;
      case Want::Date:
        return 8;
    }
    return 1;
  }

  void Consume() {
    while (in_.size() >= Needed()) {
      const size_t n = Needed();
      const std::vector<uint8_t> data(in_.begin(), in_.begin() + static_cast<long>(n));
      in_.erase(in_.begin(), in_.begin() + static_cast<long>(n));
      switch (want_) {
        case Want::Frame:
          OnFrame(CommandFrame::Decode(data.data()));
          break;
        case Want::Block:
          Write(address_, data.data(), block_);
          address_ += block_;
          left_ -= block_;
          Send(FP_SectorOK);
          NextProgramBlock();
          break;
        case Want::ReadAck:
          NextReadBlock();
          break;
        case Want::Date:
          want_ = Want::Frame;
          break;
      }
    }
  }

  void OnFrame(const CommandFrame& frame) {
    address_ = frame.param1;
    left_ = frame.param2;
    sum_ = 0;
    switch (frame.code) {
      case FC_NorProgram:
        NextProgramBlock();
        return;
      case FC_NorRead:
        NextReadBlock();
        return;
      case FC_SetDate:
        want_ = Want::Date;
        return;
      default:
        want_ = Want::Frame;  // nothing to answer
        return;
    }
  }

  void NextProgramBlock() {
    if (left_ == 0) {
      SendWord(0);
      SendWord(sum_);  // the section's byte sum after the end mark
      want_ = Want::Frame;
      return;
    }
    block_ = std::min(left_, kBlock);
    SendWord(block_);
    want_ = Want::Block;
  }

  void NextReadBlock() {
    if (left_ == 0) {
      Send(FP_Finished);
      want_ = Want::Frame;
      return;
    }
    const uint32_t n = std::min(left_, kBlock);
    Send(FP_ReturnBlockSize);
    SendWord(n);
    uint8_t sum = 0;
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t byte = At(address_ + i);
      out_.push_back(byte);
      sum = static_cast<uint8_t>(sum + byte);
    }
    Send(sum);
    address_ += n;
    left_ -= n;
    Send(FP_SectorOK);
    want_ = Want::ReadAck;
  }

  void Write(uint32_t address, const uint8_t* data, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t at = address + i;  // wraps as the phone's address register would
      auto [page, fresh] = pages_.try_emplace(at / 4096);
      if (fresh) page->second.fill(0xFF);
      page->second[at % 4096] = data[i];
      sum_ += data[i];
    }
  }

  uint8_t At(uint32_t address) const {
    const auto page = pages_.find(address / 4096);
    return page == pages_.end() ? 0xFF : page->second[address % 4096];
  }

  void Send(uint8_t byte) { out_.push_back(byte); }
  void SendWord(uint32_t word) {
    uint8_t bytes[4];
    PutBigEndian32(bytes, word);
    out_.insert(out_.end(), bytes, bytes + 4);
  }

  const int fd_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  Want want_ = Want::Frame;
  std::vector<uint8_t> in_;
  std::vector<uint8_t> out_;
  std::map<uint32_t, Page> pages_;
  uint32_t address_ = 0;
  uint32_t left_ = 0;
  uint32_t block_ = 0;
  uint32_t sum_ = 0;
  std::thread thread_;  // last: starts once everything above is ready
};

}  // namespace qnv::fuzz
