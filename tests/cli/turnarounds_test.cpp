// How many answers of the phone each kind of job waits for. On a USB serial
// adapter every such turnaround may also wait for the adapter's latency
// timer (16 ms by default on FTDI chips, 1 ms after the package's udev rule
// or in the low-latency mode the tool asks for), so the counts say what the
// timer costs each job. A change in a count is a change in the protocol's
// round trips: a new one costs up to 16 ms a time on a slow adapter.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_session.h"
#include "cli/console_view.h"
#include "cli/exit_codes.h"
#include "cli/pack_fs_command.h"
#include "platform/clock.h"
#include "sim/simulator.h"
#include "tools/sample_images.h"

namespace qnv::cli {
namespace {

namespace fs = std::filesystem;

// The phone's answers the tool waited for: every run of bytes from the phone
// that follows bytes from the tool. Bytes the phone sends unasked (the boot
// signal before the handshake) follow nothing of the tool's and do not count.
size_t Turnarounds(const sim::EventLog& log) {
  size_t count = 0;
  std::string last;
  for (const sim::SimEvent& e : log.Events()) {
    if (e.kind != "rx" && e.kind != "tx") continue;
    if (e.kind == "tx" && last == "rx") ++count;
    last = e.kind;
  }
  return count;
}

struct JobKind {
  const char* name;
  bool usb;
  // The job's operations after START; null for START itself.
  std::vector<Operation> (*operations)(const fs::path& dir);
  size_t turnarounds;  // of the job alone, without START's
};

Operation Op(OperationKind kind, FileItem item = FileItem::ImageSet, std::string path = "") {
  Operation op;
  op.kind = kind;
  op.item = item;
  op.path = std::move(path);
  return op;
}

Operation Download(FileItem item, const fs::path& file) {
  return Op(OperationKind::Download, item, file.string());
}

class TurnaroundsTest : public ::testing::TestWithParam<JobKind> {
 protected:
  void SetUp() override {
    platform::SetTimeScale(0.05);
    dir_ = fs::path(::testing::TempDir()) /
           ("qnv_turnarounds_" + std::to_string(::getpid()) + "_" +
            std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    fs::remove_all(dir_);
    std::string error;
    ASSERT_TRUE(samples::WriteSamples(dir_.string(),
                                      {samples::ImageSetSample(), samples::CalsetSample(),
                                       samples::Rsrc1Sample(), samples::ManualNorSample()},
                                      &error))
        << error;
    ASSERT_TRUE(samples::WriteFileSystemTree((dir_ / "tree").string(), &error)) << error;
    std::ostringstream out, err;
    ASSERT_EQ(RunPackFsCommand({(dir_ / "tree").string(), (dir_ / "fs.hvz").string(), "--release",
                                "R1"},
                               "", out, err),
              EXIT_OK)
        << err.str();
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
    platform::SetTimeScale(1.0);
  }

  // The turnarounds of START and the operations after it on a fresh phone.
  size_t Count(bool usb, std::vector<Operation> operations) {
    sim::SimOptions simOptions;
    simOptions.cable = usb ? sim::Cable::Usb : sim::Cable::Uart;
    simOptions.usbAppearMs = 300;
    simOptions.linkPath = (dir_ / "phone").string();
    sim::Simulator phone(simOptions);
    std::string error;
    EXPECT_TRUE(phone.Start(&error)) << error;

    CliOptions options;
    options.port = phone.PortPath();
    options.cable = usb ? Cable::Usb : Cable::Uart;
    options.speedIndex = 2;
    options.timeScale = 0.05;
    options.confirm = ConfirmAnswer::Yes;
    options.operations = {Op(OperationKind::Start)};
    options.operations.insert(options.operations.end(), operations.begin(), operations.end());
    std::ostringstream out, err;
    std::istringstream in;
    ConsoleSettings settings;
    settings.confirm = ConfirmAnswer::Yes;
    int status = 0;
    {
      ConsoleView view(out, err, in, settings);
      CliSession session(options, view);
      status = session.Run();
    }
    EXPECT_EQ(status, EXIT_OK) << out.str() << err.str();
    phone.Stop();
    return Turnarounds(phone.Log());
  }

  fs::path dir_;
};

TEST_P(TurnaroundsTest, EachJobWaitsForItsKnownNumberOfAnswers) {
  const JobKind& job = GetParam();
  const size_t start = Count(job.usb, {});
  size_t turnarounds = start;
  if (job.operations != nullptr) {
    const size_t total = Count(job.usb, job.operations(dir_));
    ASSERT_GE(total, start);
    turnarounds = total - start;
  }
  // What a 16 ms latency timer costs the job beyond a 1 ms one.
  std::printf("[ turnarounds ] %-34s %6zu   at 16 ms instead of 1 ms: +%.1f s\n", job.name,
              turnarounds, static_cast<double>(turnarounds) * 0.015);
  EXPECT_EQ(turnarounds, job.turnarounds) << job.name;
}

std::vector<Operation> ImageSet(const fs::path& dir) {
  return {Download(FileItem::ImageSet, dir / "imgset.img")};
}
std::vector<Operation> ImageSetAndCalset(const fs::path& dir) {
  return {Download(FileItem::ImageSet, dir / "imgset.img"),
          Download(FileItem::Calset, dir / "calset.img")};
}
std::vector<Operation> Rsrc1(const fs::path& dir) {
  return {Download(FileItem::Rsrc1, dir / "rsrc1.img")};
}
std::vector<Operation> FileSystem(const fs::path& dir) {
  return {Download(FileItem::FileSystem, dir / "fs.hvz")};
}
std::vector<Operation> NandErase(const fs::path&) {
  Operation erase = Op(OperationKind::Erase);
  erase.erase = EraseTarget::Nand;
  return {erase};
}
std::vector<Operation> HvzFormat(const fs::path&) {
  Operation format = Op(OperationKind::Format);
  format.format = FormatTarget::Hvz;
  return {format};
}
std::vector<Operation> NorDump(const fs::path& dir) {
  Operation dump = Op(OperationKind::Dump);
  dump.dumpKind = DumpKind::Nor;
  dump.area = {0x20000, 0x5FFFF, false};
  dump.path = (dir / "nor.dmp").string();
  return {dump};
}
std::vector<Operation> BootLoader(const fs::path&) {
  return {Op(OperationKind::Bootloader)};
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, TurnaroundsTest,
    ::testing::Values(JobKind{"START over UART", false, nullptr, 0},
                      JobKind{"START over USB (loader upload)", true, nullptr, 0},
                      JobKind{"image set over UART", false, ImageSet, 0},
                      JobKind{"image set over USB", true, ImageSet, 0},
                      JobKind{"image and calibration sets, UART", false, ImageSetAndCalset, 0},
                      JobKind{"resource image over USB", true, Rsrc1, 0},
                      JobKind{"file system over USB", true, FileSystem, 0},
                      JobKind{"file system over UART", false, FileSystem, 0},
                      JobKind{"NAND erase over UART", false, NandErase, 0},
                      JobKind{"file-system format over USB", true, HvzFormat, 0},
                      JobKind{"NOR dump over USB", true, NorDump, 0},
                      JobKind{"boot loader over UART", false, BootLoader, 0}),
    [](const ::testing::TestParamInfo<JobKind>& p) {
      std::string name;
      for (const char* c = p.param.name; *c != '\0'; ++c) {
        if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
      }
      return name;
    });

}  // namespace
}  // namespace qnv::cli
