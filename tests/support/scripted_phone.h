#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace qnv::test {

// A phone double that plays a fixed script over the master side of a
// pseudo-terminal on its own thread: bytes it expects from the host
// (compared or just counted) and bytes it answers. Everything the host sends
// is recorded, including what arrives after the script has ended, so a test
// can check that nothing else was sent.
//
//   ScriptedPhone phone(pty.MasterFd());
//   phone.ExpectFrame(FC_NorErase, 0, 0x10000).Reply({FP_SectorOK});
//   phone.Start();
//   ... host under test talks to the slave side ...
//   phone.Stop();
//   EXPECT_EQ(phone.Error(), "");
class ScriptedPhone {
 public:
  explicit ScriptedPhone(int masterFd);
  ~ScriptedPhone();
  ScriptedPhone(const ScriptedPhone&) = delete;
  ScriptedPhone& operator=(const ScriptedPhone&) = delete;

  // Script steps, played in order.
  ScriptedPhone& Expect(std::vector<uint8_t> bytes);
  ScriptedPhone& ExpectFrame(uint32_t code, uint32_t param1, uint32_t param2);
  ScriptedPhone& ExpectAny(size_t count);  // count bytes, not compared
  ScriptedPhone& Reply(std::vector<uint8_t> bytes);
  ScriptedPhone& ReplyWord(uint32_t value);  // big-endian
  // Answers the last byte received (the block checksum), or its complement
  // to fake a transmission error.
  ScriptedPhone& EchoLast();
  ScriptedPhone& EchoLastWrong();

  // Per-step wait for host bytes (wall clock); generous by default.
  void SetStepTimeoutMs(int ms) { stepTimeoutMs_ = ms; }

  void Start();
  // Ends the script (if still running), keeps recording until the host has
  // been quiet for quietMs, then joins the thread.
  void Stop(int quietMs = 150);
  // Waits until the script's last step has been played (or failed).
  bool WaitScriptDone(int timeoutMs);

  // Valid after Stop().
  const std::vector<uint8_t>& Received() const { return received_; }
  // Empty when every step was played and every compared byte matched.
  const std::string& Error() const { return error_; }
  size_t StepsPlayed() const { return stepsPlayed_.load(); }

 private:
  enum class Kind { Expect, ExpectAny, Reply, EchoLast, EchoLastWrong };
  struct Step {
    Kind kind;
    std::vector<uint8_t> bytes;
    size_t count = 0;
  };

  void Run();
  bool ReadExactly(uint8_t* out, size_t n, int timeoutMs);
  bool WriteAll(const uint8_t* data, size_t n);
  void Drain();

  int fd_;
  int stepTimeoutMs_ = 20000;
  std::vector<Step> steps_;
  std::vector<uint8_t> received_;
  std::string error_;
  std::atomic<size_t> stepsPlayed_{0};
  std::atomic<bool> scriptDone_{false};
  std::atomic<bool> stopRequested_{false};
  std::atomic<int> quietMs_{150};
  std::thread thread_;
};

}  // namespace qnv::test
