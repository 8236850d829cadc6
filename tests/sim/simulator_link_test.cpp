// The tool's serial link talking to the simulator over a pseudo-terminal.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "link/command_frame.h"
#include "link/serial_link.h"
#include "link/target_images.h"
#include "link/transfer.h"
#include "platform/clock.h"
#include "sim/simulator.h"

namespace qnv::sim {
namespace {

namespace fs = std::filesystem;

class SimulatorOverPty : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetTimeScale(0.1);
    dir_ = fs::temp_directory_path() /
           ("qnvsim_test_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    options_.linkPath = (dir_ / "com3").string();
  }
  void TearDown() override {
    if (sim_) sim_->Stop();
    sim_.reset();
    fs::remove_all(dir_);
    platform::SetTimeScale(1.0);
  }
  void StartSim() {
    sim_ = std::make_unique<Simulator>(options_);
    std::string error;
    ASSERT_TRUE(sim_->Start(&error)) << error;
    link_.portName = sim_->PortPath();
  }
  // The UART boot handshake with plain link calls, the tool's answer
  // `answerLate` after the phone's first boot byte. The waits are generous:
  // on a busy machine the phone's thread may be held up for a while.
  void Handshake(std::chrono::milliseconds answerLate = {}) {
    link_.baudCode = BAUD_115200;
    ASSERT_EQ(PortOpen(link_, LinkParity::Even), RC_OK);
    uint8_t byte = 0xFF;
    do {
      ASSERT_EQ(LinkReceive(link_, &byte, 1, 30), RC_OK);
    } while (byte != 0xA5);
    std::this_thread::sleep_for(answerLate);
    const uint8_t start = 0xC9;
    size_t written = 0;
    ASSERT_EQ(PortWriteOnce(link_, &start, 1, &written), RC_OK);
    ASSERT_EQ(written, 1u);
    do {
      ASSERT_EQ(LinkReceive(link_, &byte, 1, 30), RC_OK);
    } while (byte != 0xC9);
    PortClose(link_);
  }
  bool HasEvent(const std::string& kind, const std::string& text) {
    return sim_->WaitFor([&](const EventLog& log) { return log.Count(kind, text) > 0; }, 10000);
  }

  fs::path dir_;
  SimOptions options_;
  std::unique_ptr<Simulator> sim_;
  platform::CancelToken cancel_;
  SerialLink link_{cancel_};
};

TEST_F(SimulatorOverPty, UartHandshakeByHand) {
  StartSim();
  Handshake();
  EXPECT_TRUE(HasEvent("power", "download mode"));
  EXPECT_EQ(sim_->StateName(), "download");
  // The link name follows the port.
  EXPECT_EQ(fs::read_symlink(options_.linkPath).string(), sim_->SlavePath());
}

// A short time scale shortens the boot window no further than its real
// length (5 s here): a tool whose answer comes a second late, as on a busy
// machine, still gets the phone into download mode.
TEST_F(SimulatorOverPty, BootWindowKeepsItsRealLengthAtAShortTimeScale) {
  StartSim();
  Handshake(std::chrono::milliseconds(1000));  // ten times the scaled window
  EXPECT_TRUE(HasEvent("power", "download mode"));
  EXPECT_EQ(sim_->StateName(), "download");
}

TEST_F(SimulatorOverPty, NorDriverProgramAndReadBack) {
  options_.programBlockSize = 0x4000;
  options_.readBlockSize = 0x2000;
  options_.faults.resendAtBlock = 1;
  StartSim();
  Handshake();

  link_.baudCode = BAUD_115200;
  ASSERT_EQ(PortOpen(link_, LinkParity::None), RC_OK);
  ASSERT_EQ(LinkSend(link_, NorDriverImage.Data(), NorDriverImage.Length(), 8), RC_OK);
  ASSERT_EQ(SendCommandFrame(link_, FC_NorFlashId, 0, 0), RC_OK);
  uint8_t id = 0;
  ASSERT_EQ(LinkReceive(link_, &id, 1, 8), RC_OK);
  EXPECT_EQ(id, 0x10);

  std::vector<uint8_t> data(0x9000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 3);
  const fs::path file = dir_ / "manual.bin";
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  int resends = 0;
  struct CountResends final : ProgressReport {
    explicit CountResends(int& count) : count_(count) {}
    void Status(ProgressStatus status, uint8_t) override {
      if (status == ProgressStatus::Resend) ++count_;
    }
    int& count_;
  } progress(resends);
  ASSERT_EQ(NorProgramFile(LINK_UART, link_, file.string(), 0x40000,
                           static_cast<uint32_t>(data.size()), progress),
            RC_OK);
  EXPECT_EQ(resends, 1);
  EXPECT_EQ(sim_->ReadNor(0x40000, static_cast<uint32_t>(data.size())), data);

  std::vector<uint8_t> back;
  const ReadBackDataSink sink = [&](const uint8_t* d, size_t n) {
    back.insert(back.end(), d, d + n);
    return true;
  };
  const ReadBackBlockCallback blocks = [](uint8_t, const void*, uint32_t) {};
  ASSERT_EQ(FlashReadBack(LINK_UART, link_, FC_NorRead, 0x40000, static_cast<uint32_t>(data.size()),
                          blocks, sink),
            RC_OK);
  EXPECT_EQ(back, data);
  PortClose(link_);
}

TEST_F(SimulatorOverPty, UsbPortAppearsAfterPowerOnAndGoesAwayOnReboot) {
  options_.cable = Cable::Usb;
  StartSim();
  EXPECT_FALSE(fs::exists(fs::symlink_status(options_.linkPath)));
  ASSERT_TRUE(sim_->WaitFor([&](const EventLog&) { return fs::exists(options_.linkPath); }, 10000));
  link_.baudCode = BAUD_115200;
  ASSERT_EQ(PortOpen(link_, LinkParity::None), RC_OK);
  uint8_t byte = 0;
  do {
    ASSERT_EQ(LinkReceive(link_, &byte, 1, 6), RC_OK);
  } while (byte != 0xA5);
  size_t written = 0;
  const uint8_t start = 0xC9;
  ASSERT_EQ(PortWriteOnce(link_, &start, 1, &written), RC_OK);
  do {
    ASSERT_EQ(LinkReceive(link_, &byte, 1, 1), RC_OK);
  } while (byte != 0xC9);
  ASSERT_EQ(LinkSend(link_, UsbFlashLoaderImage.Data(), UsbFlashLoaderImage.Length(), 6), RC_OK);
  ASSERT_EQ(SendCommandFrame(link_, FC_NandFlashId, 0, 0), RC_OK);
  ASSERT_EQ(LinkReceive(link_, &byte, 1, 8), RC_OK);
  EXPECT_EQ(byte, 0x55);
  ASSERT_EQ(SendCommandFrame(link_, FC_Reboot, 0, 0), RC_OK);
  EXPECT_TRUE(HasEvent("port", "gone"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(options_.linkPath)));
  // The old port is dead for the tool.
  EXPECT_NE(LinkReceive(link_, &byte, 1, 1), RC_OK);
  link_.Reset();
  EXPECT_TRUE(sim_->WaitFor([&](const EventLog&) { return fs::exists(options_.linkPath); }, 10000));
}

TEST_F(SimulatorOverPty, HangUpMidTransferFailsTheToolsCalls) {
  options_.faults.hangUpAfterBytes = 1 + 4000;  // the 0xC9 and part of the driver
  StartSim();
  Handshake();
  link_.baudCode = BAUD_115200;
  ASSERT_EQ(PortOpen(link_, LinkParity::None), RC_OK);
  const ResultCode sent = LinkSend(link_, NorDriverImage.Data(), NorDriverImage.Length(), 1);
  uint8_t byte = 0;
  const ResultCode received = sent == RC_OK ? LinkReceive(link_, &byte, 1, 1) : sent;
  EXPECT_NE(received, RC_OK);
  EXPECT_TRUE(HasEvent("port", "gone"));
  link_.Reset();
  EXPECT_NE(PortOpen(link_, LinkParity::None), RC_OK);
  sim_->PowerCycle();  // the operator plugs the phone in again
  EXPECT_TRUE(sim_->WaitFor([&](const EventLog&) { return fs::exists(options_.linkPath); }, 10000));
}

TEST_F(SimulatorOverPty, PacedPhoneNoticesTheToolAtAnotherSpeed) {
  options_.pacing = true;
  StartSim();
  Handshake();  // paced at 115,200 bit/s, 11 bits a byte
  // The tool opens faster than the boot code listens: the phone logs it.
  link_.baudCode = BAUD_460800;
  ASSERT_EQ(PortOpen(link_, LinkParity::None), RC_OK);
  ASSERT_EQ(LinkSend(link_, NorDriverImage.Data(), NorDriverImage.Length(), 8), RC_OK);
  EXPECT_TRUE(HasEvent("line", "tool at 460800 bit/s, phone at 115200"));
  EXPECT_TRUE(HasEvent("image", "NOR driver runs"));  // logged, not dropped
  PortClose(link_);
}

// The phone takes the tool's bytes at the line's speed too: an image cannot
// arrive sooner than its bytes need on the wire (10 bits a byte at 115,200).
TEST_F(SimulatorOverPty, PacedPhoneTakesTheToolsBytesAtTheLineSpeed) {
  options_.pacing = true;
  StartSim();
  Handshake();
  link_.baudCode = BAUD_115200;
  ASSERT_EQ(PortOpen(link_, LinkParity::None), RC_OK);
  const double start = platform::MonotonicSeconds();
  ASSERT_EQ(LinkSend(link_, NorDriverImage.Data(), NorDriverImage.Length(), 8), RC_OK);
  ASSERT_TRUE(HasEvent("image", "NOR driver runs"));
  const double wireSeconds = NorDriverImage.Length() * 10.0 / 115200;
  // Less the burst the quiet line may have collected before, and as much
  // again for the clocks of the two sides, which are read a moment apart.
  EXPECT_GE(platform::MonotonicSeconds() - start, wireSeconds - 2 * 256 * 10.0 / 115200);
  PortClose(link_);
}

// With read-ahead the phone takes the tool's bytes off the line into its
// receive queue as fast as they come, up to the queue's size, as a UART
// driver does; it still processes them no faster than the line carries them.
// The log's rx lines show when the queue took the bytes.
TEST_F(SimulatorOverPty, ReadAheadTakesTheBytesAtOnceAndProcessesThemAtTheLineSpeed) {
  const double bytes = NorDriverImage.Length();  // 8512: more than the smaller queue
  const double bytesPerSecond = 115200 / 10.0;
  const double wireSeconds = bytes / bytesPerSecond;
  const double burstSeconds = 256 / bytesPerSecond;  // a quiet line's burst
  const struct {
    uint32_t queue;
    bool takenAtOnce;
  } cases[] = {{16384, true}, {2048, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.queue);
    options_.pacing = true;
    options_.readAheadBytes = c.queue;
    StartSim();
    Handshake();
    link_.baudCode = BAUD_115200;
    ASSERT_EQ(PortOpen(link_, LinkParity::None), RC_OK);
    sim_->Log().Clear();
    ASSERT_EQ(LinkSend(link_, NorDriverImage.Data(), NorDriverImage.Length(), 8), RC_OK);
    ASSERT_TRUE(HasEvent("image", "NOR driver runs"));

    double firstRx = -1;
    double lastRx = -1;
    double runs = -1;
    for (const SimEvent& e : sim_->Log().Events()) {
      if (e.kind == "rx") {
        if (firstRx < 0) firstRx = e.seconds;
        lastRx = e.seconds;
      }
      if (e.kind == "image" && e.text.find("NOR driver runs") != std::string::npos)
        runs = e.seconds;
    }
    ASSERT_GE(firstRx, 0);
    if (c.takenAtOnce) {
      EXPECT_LT(lastRx - firstRx, wireSeconds / 2);
    } else {
      // The rest waits on the line until the queue has room.
      EXPECT_GE(lastRx - firstRx, (bytes - c.queue) / bytesPerSecond - 2 * burstSeconds);
    }
    EXPECT_GE(runs - firstRx, wireSeconds - 2 * burstSeconds);
    PortClose(link_);
    sim_->Stop();
  }
}

// The tool closes the port and opens it again at once, many times, writing
// each time: whatever the phone's thread was doing when it noticed a
// close, every byte reaches the phone, in order (the bytes of a new session
// are not thrown away with the old one, nor by the tool's own purges).
TEST_F(SimulatorOverPty, QuickReopensLoseNoByte) {
  StartSim();
  // Short pauses before each close; the next open follows the close at once
  // whatever the scale, and the time-outs stay generous for a busy machine.
  platform::SetTimeScale(0.002);
  std::vector<uint8_t> sent;
  std::vector<uint8_t> bytes(2056);
  for (int session = 0; session < 400; ++session) {
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(session + i * 7);
    link_.baudCode = BAUD_115200;
    ASSERT_EQ(PortOpen(link_, LinkParity::None), RC_OK);
    ASSERT_EQ(LinkSend(link_, bytes.data(), bytes.size(), 8), RC_OK);
    PortClose(link_);
    sent.insert(sent.end(), bytes.begin(), bytes.end());
  }
  auto received = [&] {
    std::vector<uint8_t> out;
    for (const SimEvent& e : sim_->Log().Events()) {
      if (e.kind != "rx") continue;
      for (size_t at = 0; at + 1 < e.text.size(); at += 3) {
        out.push_back(static_cast<uint8_t>(std::stoul(e.text.substr(at, 2), nullptr, 16)));
      }
    }
    return out;
  };
  sim_->WaitFor([&](const EventLog&) { return received().size() >= sent.size(); }, 10000);
  const std::vector<uint8_t> got = received();
  EXPECT_EQ(got.size(), sent.size());
  EXPECT_TRUE(got == sent);
}

TEST_F(SimulatorOverPty, StateAndWireLogSurviveTheRun) {
  options_.stateDir = (dir_ / "state").string();
  options_.wireLogPath = (dir_ / "wire.log").string();
  StartSim();
  Handshake();
  sim_->WriteNor(0x1000, {1, 2, 3});
  sim_->Stop();

  std::ifstream log(options_.wireLogPath);
  std::string line;
  bool sawStart = false;
  bool sawEcho = false;
  size_t lines = 0;
  while (std::getline(log, line)) {
    SimEvent event;
    ASSERT_TRUE(ParseEvent(line, &event)) << line;
    ++lines;
    sawStart = sawStart || (event.kind == "rx" && event.text == "C9");
    sawEcho = sawEcho || (event.kind == "tx" && event.text.find("C9") != std::string::npos);
  }
  EXPECT_TRUE(sawStart);
  EXPECT_TRUE(sawEcho);

  options_.wireLogPath.clear();
  StartSim();
  EXPECT_EQ(sim_->ReadNor(0x1000, 4), (std::vector<uint8_t>{1, 2, 3, 0xFF}));
}

}  // namespace
}  // namespace qnv::sim
