// One command-line session against the in-process simulated phone.
#include "cli/cli_session.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>

#include "cli/console_view.h"
#include "cli/exit_codes.h"
#include "platform/clock.h"
#include "sim/simulator.h"
#include "tools/sample_images.h"

namespace qnv::cli {
namespace {

// Each test gets its own sample folder, named after the test, and a clock scaled to 0.05; out_,
// err_ and in_ collect the console view's two outputs and supply its empty input for
// RunOperations.
class CliSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The scale is restored to 1.0 in TearDown, which runs even when a test body fails, so no
    // slowed-down clock leaks into later tests.
    platform::SetTimeScale(0.05);
    dir_ =
        std::filesystem::path(::testing::TempDir()) /
        (std::string("qnv_cli_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier run of the same test left, so WriteSamples starts from an empty
    // folder.
    std::filesystem::remove_all(dir_);
    std::string error;
    // A fatal failure here stops the test before its body, so no test runs without its sample
    // files.
    ASSERT_TRUE(samples::WriteSamples(
        dir_.string(), {samples::ImageSetSample(), samples::ManualNandSample()}, &error))
        << error;
  }
  void TearDown() override {
    std::filesystem::remove_all(dir_);
    platform::SetTimeScale(1.0);
  }

  std::string Sample(const char* name) const { return (dir_ / name).string(); }

  // Runs the operations with a console view on string streams.
  int RunOperations(const std::string& port, std::vector<Operation> operations,
                    Cable cable = Cable::Uart) {
    CliOptions options;
    options.port = port;
    options.cable = cable;
    options.speedIndex = 2;  // 921K
    options.timeScale = 0.05;
    options.operations = std::move(operations);
    ConsoleSettings settings;
    ConsoleView view(out_, err_, in_, settings);
    // The session writes through the view only, so after Run returns out_ and err_ hold all of its
    // output for the checks.
    CliSession session(options, view);
    return ExitStatusOf(session.Run());
  }

  // Start and Disconnect take no file, so the defaults (image set, empty path) let them be written
  // with the kind alone.
  static Operation Op(OperationKind kind, FileItem item = FileItem::ImageSet,
                      std::string path = "") {
    Operation op;
    op.kind = kind;
    op.item = item;
    op.path = std::move(path);
    return op;
  }

  std::filesystem::path dir_;
  std::ostringstream out_;
  std::ostringstream err_;
  std::istringstream in_;
};

TEST_F(CliSessionTest, FlashesTheImageSetAndStopsAtTheFirstRefusedFile) {
  sim::SimOptions simOptions;
  sim::Simulator phone(simOptions);
  std::string error;
  ASSERT_TRUE(phone.Start(&error)) << error;

  // The calibration set names a file that was never written: the image set is flashed first, then
  // the missing file ends the session with EXIT_CHECK_REFUSED before Disconnect.
  const int status = RunOperations(
      phone.PortPath(), {Op(OperationKind::Start),
                         Op(OperationKind::Download, FileItem::ImageSet, Sample("imgset.img")),
                         Op(OperationKind::Download, FileItem::Calset, Sample("missing.img")),
                         Op(OperationKind::Disconnect)});
  EXPECT_EQ(status, EXIT_CHECK_REFUSED) << out_.str() << err_.str();

  // Every section of the image set is in the phone's NOR flash.
  const samples::SampleFile imgset = samples::ImageSetSample();
  // Each placement maps bytes [fileOffset, fileOffset + length) of the sample onto NOR at
  // flashAddress, so every section is compared on its own.
  for (const samples::Placement& p : imgset.placements) {
    const std::vector<uint8_t> expected(
        imgset.bytes.begin() + static_cast<long>(p.fileOffset),
        imgset.bytes.begin() + static_cast<long>(p.fileOffset + p.length));
    EXPECT_EQ(phone.ReadNor(p.flashAddress, p.length), expected) << std::hex << p.flashAddress;
  }
  EXPECT_EQ(phone.Date().size(), 8u);

  const std::string log = out_.str();
  EXPECT_NE(log.find("Available\n\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\n  * NOR : Imgset Download"), std::string::npos) << log;
  EXPECT_NE(log.find("  Completed"), std::string::npos) << log;
  EXPECT_NE(err_.str().find("NOTICE: Download Finished\n"), std::string::npos) << err_.str();
  EXPECT_NE(err_.str().find("QNV-QM48 Downloader: Check the file location\n"), std::string::npos)
      << err_.str();
  // The refused calibration set ended the session: no disconnect ran.
  EXPECT_EQ(log.find("Download mode has ended"), std::string::npos) << log;
}

TEST_F(CliSessionTest, ManualNandImageOverUsbLandsAtTheTypedAddress) {
  sim::SimOptions simOptions;
  simOptions.cable = sim::Cable::Usb;
  simOptions.linkPath = (dir_ / "phone").string();  // the USB port comes and goes; the link stays
  sim::Simulator phone(simOptions);
  std::string error;
  ASSERT_TRUE(phone.Start(&error)) << error;

  Operation manual = Op(OperationKind::Download, FileItem::ManualNand, Sample("manual_nand.img"));
  // The manual NAND download is placed at the address given in the operation, so this sets it to
  // the address the sample was made for.
  manual.address = samples::kManualNandAddress;
  const int status =
      RunOperations(phone.PortPath(),
                    {Op(OperationKind::Start), manual, Op(OperationKind::Disconnect)}, Cable::Usb);
  EXPECT_EQ(status, EXIT_OK) << out_.str() << err_.str();
  const samples::SampleFile nand = samples::ManualNandSample();
  EXPECT_EQ(phone.ReadNand(samples::kManualNandAddress, static_cast<uint32_t>(nand.bytes.size())),
            nand.bytes);
  EXPECT_NE(out_.str().find("USB Download mode -> "), std::string::npos) << out_.str();
  EXPECT_NE(err_.str().find("Check start block Address : 0x1500000"), std::string::npos)
      << err_.str();
}

TEST_F(CliSessionTest, ConnectFailureEndsTheSession) {
  sim::SimOptions simOptions;
  simOptions.faults.noiseOnly = true;  // noise, then silence instead of the boot signal
  sim::Simulator phone(simOptions);
  std::string error;
  ASSERT_TRUE(phone.Start(&error)) << error;

  const int status = RunOperations(
      phone.PortPath(), {Op(OperationKind::Start),
                         Op(OperationKind::Download, FileItem::ImageSet, Sample("imgset.img"))});
  EXPECT_EQ(status, EXIT_CONNECT_FAILED) << out_.str() << err_.str();
  // rfind with position 0 only matches at the start, so this checks that standard error begins
  // with "Failure: ".
  EXPECT_EQ(err_.str().rfind("Failure: ", 0), 0u) << err_.str();
  // No image set line shows that nothing after the failed start was run.
  EXPECT_EQ(out_.str().find("NOR : Imgset Download"), std::string::npos);
}

// A stream that holds every writer until it is opened: a press that shows a
// message stays inside the press for as long as the test wants.
class GateBuffer : public std::stringbuf {
 public:
  // Releases every writer held in Hold now, and lets all later writes pass straight through.
  void Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  // Waits up to 30 seconds for a write to begin; false on timeout. waiting_ is never reset, so a
  // writer that arrived before this call also counts.
  bool WaitForWriter() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [this] { return waiting_; });
  }

 protected:
  // Both ways a stringbuf takes characters, a run of them or a single one, go through Hold, so no
  // write reaches the buffer while the gate is shut.
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    Hold();
    return std::stringbuf::xsputn(s, n);
  }
  int_type overflow(int_type c) override {
    Hold();
    return std::stringbuf::overflow(c);
  }

 private:
  void Hold() {
    std::unique_lock<std::mutex> lock(mutex_);
    waiting_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  bool waiting_ = false;
  bool open_ = false;
};

// There is no Start operation and the resource file is missing, so the session's first output is
// the refusal, written to err and held by the gate inside that write.
TEST_F(CliSessionTest, InterruptNeverWaitsForAPressInProgress) {
  CliOptions options;
  options.port = "/dev/qnv-no-such-port";
  options.operations = {Op(OperationKind::Download, FileItem::Rsrc1, Sample("missing.rc1"))};
  GateBuffer gate;
  std::ostream err(&gate);
  ConsoleSettings settings;
  ConsoleView view(out_, err, in_, settings);
  CliSession session(options, view);
  auto run = std::async(std::launch::async, [&] { return ExitStatusOf(session.Run()); });
  // The press is showing "Check the file location" and cannot go on.
  ASSERT_TRUE(gate.WaitForWriter());
  // Interrupt runs on its own thread so the test can time it; if it blocked on the held write, it
  // would not be ready within 5 seconds.
  auto interrupt = std::async(std::launch::async, [&] { session.Interrupt(); });
  const bool returned = interrupt.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  // Opened before any check, because the futures of std::async wait in their destructors: a run
  // still held at the gate would hang the test instead of failing it.
  gate.Open();
  EXPECT_TRUE(returned) << "Interrupt waited for the press";
  EXPECT_EQ(run.get(), EXIT_CANCELLED);
}

}  // namespace
}  // namespace qnv::cli
