/*
 * Plays a scripted phone on a pseudo-terminal master from its own thread. Steps are queued with
 * the chaining builders, then Start runs them in order: the expect steps read and compare bytes,
 * reply steps write, and echo steps write back the last byte received. The first failing step
 * stores error_ and ends playback. Run then sets scriptDone_ and keeps recording until Stop and a
 * quiet spell. steps_ is read by the thread without a lock, so every step must be queued before
 * Start.
 */
#include "tests/support/scripted_phone.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>

namespace qnv::test {

namespace {

using Clock = std::chrono::steady_clock;

// Each word goes out most significant byte first, e.g. 0x12345678 becomes 12 34 56 78.
std::vector<uint8_t> BigEndianWords(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> bytes;
  for (uint32_t w : words) {
    bytes.push_back(static_cast<uint8_t>(w >> 24));
    bytes.push_back(static_cast<uint8_t>(w >> 16));
    bytes.push_back(static_cast<uint8_t>(w >> 8));
    bytes.push_back(static_cast<uint8_t>(w));
  }
  return bytes;
}

// Each byte takes "XX " plus the terminating NUL, exactly b's 4 bytes; past limit only "..." marks
// the rest.
std::string Hex(const std::vector<uint8_t>& bytes, size_t limit = 32) {
  std::string text;
  char b[4];
  for (size_t i = 0; i < bytes.size() && i < limit; ++i) {
    std::snprintf(b, sizeof b, "%02X ", bytes[i]);
    text += b;
  }
  if (bytes.size() > limit) text += "...";
  return text;
}

}  // namespace

ScriptedPhone::ScriptedPhone(int masterFd) : fd_(masterFd) {}

// A thread still running is stopped with no quiet time, since destroying a joinable std::thread
// would terminate the program.
ScriptedPhone::~ScriptedPhone() {
  if (thread_.joinable()) Stop(0);
}

ScriptedPhone& ScriptedPhone::Expect(std::vector<uint8_t> bytes) {
  steps_.push_back(Step{Kind::Expect, std::move(bytes), 0});
  return *this;
}

ScriptedPhone& ScriptedPhone::ExpectFrame(uint32_t code, uint32_t param1, uint32_t param2) {
  // Three words and the 0xFF00FF00 trailer make the 16 bytes expected.
  return Expect(BigEndianWords({code, param1, param2, 0xFF00FF00u}));
}

ScriptedPhone& ScriptedPhone::ExpectAny(size_t count) {
  steps_.push_back(Step{Kind::ExpectAny, {}, count});
  return *this;
}

ScriptedPhone& ScriptedPhone::Reply(std::vector<uint8_t> bytes) {
  steps_.push_back(Step{Kind::Reply, std::move(bytes), 0});
  return *this;
}

ScriptedPhone& ScriptedPhone::ReplyWord(uint32_t value) {
  return Reply(BigEndianWords({value}));
}

ScriptedPhone& ScriptedPhone::EchoLast() {
  steps_.push_back(Step{Kind::EchoLast, {}, 0});
  return *this;
}

// Sends the bitwise complement of the last byte, e.g. 0xA5 goes back as 0x5A.
ScriptedPhone& ScriptedPhone::EchoLastWrong() {
  steps_.push_back(Step{Kind::EchoLastWrong, {}, 0});
  return *this;
}

void ScriptedPhone::Start() {
  thread_ = std::thread([this] { Run(); });
}

// quietMs is stored before the stop flag, so once Drain sees the flag it reads this call's quiet
// time.
void ScriptedPhone::Stop(int quietMs) {
  quietMs_.store(quietMs);
  stopRequested_.store(true);
  if (thread_.joinable()) thread_.join();
}

// Polls every 5 ms; scriptDone_ is set when playback ends on error too, so true does not mean
// every step passed.
bool ScriptedPhone::WaitScriptDone(int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!scriptDone_.load()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Polls in 10 ms slices so a stop request or the deadline is noticed while no bytes arrive; each
// byte read also goes into received_ for the echo steps.
bool ScriptedPhone::ReadExactly(uint8_t* out, size_t n, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  size_t got = 0;
  while (got < n) {
    if (stopRequested_.load() || Clock::now() >= deadline) return false;
    pollfd pfd{fd_, POLLIN, 0};
    const int ready = poll(&pfd, 1, 10);
    if (ready <= 0) continue;
    const ssize_t r = read(fd_, out + got, n - got);
    if (r > 0) {
      received_.insert(received_.end(), out + got, out + got + r);
      got += static_cast<size_t>(r);
    } else {
      // The slave side may be closed for a moment (EIO); wait for it.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  return true;
}

bool ScriptedPhone::WriteAll(const uint8_t* data, size_t n) {
  size_t sent = 0;
  // The deadline is one step's timeout for the whole write; unlike reading, a stop request does
  // not cut it short.
  const auto deadline = Clock::now() + std::chrono::milliseconds(stepTimeoutMs_);
  while (sent < n) {
    if (Clock::now() >= deadline) return false;
    pollfd pfd{fd_, POLLOUT, 0};
    if (poll(&pfd, 1, 10) <= 0) continue;
    const ssize_t w = write(fd_, data + sent, n - sent);
    if (w > 0) {
      sent += static_cast<size_t>(w);
    } else if (w < 0 && errno != EAGAIN && errno != EINTR) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  return true;
}

void ScriptedPhone::Run() {
  // Playback ends at the first error, and stepsPlayed_ counts only the steps that finished without
  // one.
  for (size_t i = 0; i < steps_.size() && error_.empty(); ++i) {
    const Step& step = steps_[i];
    const std::string where = "step " + std::to_string(i) + ": ";
    switch (step.kind) {
      case Kind::Expect: {
        std::vector<uint8_t> got(step.bytes.size());
        if (!ReadExactly(got.data(), got.size(), stepTimeoutMs_)) {
          error_ = where + "host sent too little, expected " + Hex(step.bytes);
        } else if (got != step.bytes) {
          // Both sides show at most 32 bytes, so a long mismatch is cut off with "...".
          error_ = where + "expected " + Hex(step.bytes) + "got " + Hex(got);
        }
        break;
      }
      case Kind::ExpectAny: {
        std::vector<uint8_t> got(step.count);
        if (!ReadExactly(got.data(), got.size(), stepTimeoutMs_)) {
          error_ = where + "host sent fewer than " + std::to_string(step.count) + " bytes";
        }
        break;
      }
      case Kind::Reply:
        if (!WriteAll(step.bytes.data(), step.bytes.size())) error_ = where + "reply not taken";
        break;
      case Kind::EchoLast:
      case Kind::EchoLastWrong: {
        if (received_.empty()) {
          error_ = where + "nothing to echo";
          break;
        }
        // The byte echoed is the last one received by any earlier read, ExpectAny's included.
        uint8_t echo = received_.back();
        if (step.kind == Kind::EchoLastWrong) echo = static_cast<uint8_t>(~echo);
        if (!WriteAll(&echo, 1)) error_ = where + "echo not taken";
        break;
      }
    }
    if (error_.empty()) stepsPlayed_.store(i + 1);
  }
  // Marked done before draining, so a test can wait for the script and then call Stop while the
  // thread still collects bytes.
  scriptDone_.store(true);
  Drain();
}

void ScriptedPhone::Drain() {
  // Keep recording until stopped and the host has then been quiet for
  // quietMs; bytes already on their way are always collected.
  auto quietSince = Clock::now();
  bool stopSeen = false;
  uint8_t chunk[4096];
  for (;;) {
    pollfd pfd{fd_, POLLIN, 0};
    if (poll(&pfd, 1, 10) > 0) {
      const ssize_t r = read(fd_, chunk, sizeof chunk);
      if (r > 0) {
        received_.insert(received_.end(), chunk, chunk + r);
        quietSince = Clock::now();
        continue;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!stopSeen && stopRequested_.load()) {
      stopSeen = true;
      quietSince = Clock::now();
    }
    // With Stop(200), the thread returns once 200 ms pass after the later of the stop being seen
    // and the last byte arriving; with 0 it returns on the first pass after the stop where no byte
    // arrived.
    if (stopSeen && Clock::now() - quietSince >= std::chrono::milliseconds(quietMs_.load())) {
      return;
    }
  }
}

}  // namespace qnv::test
