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
#include <fstream>
#include <ostream>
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

// One kind of job at some size, in the units its answers grow with.
using Operations = std::vector<Operation> (*)(const fs::path& dir, int units);

struct JobKind {
  const char* name;
  bool usb;
  Operations operations;  // after START; null for START itself
  const char* unit;       // what one unit is
  // Answers waited for: fixed + perUnit × units (without START's).
  size_t fixed;
  size_t perUnit;
};

void PrintTo(const JobKind& job, std::ostream* os) {
  *os << job.name;
}

constexpr uint32_t kBlock = 0x4000;  // the phone asks for blocks of 16 KiB here
// Long enough that the USB loader starts in time on a busy machine: a
// time-out would change the count.
constexpr double kTimeScale = 0.1;

Operation Op(OperationKind kind, FileItem item = FileItem::ImageSet, std::string path = "") {
  Operation op;
  op.kind = kind;
  op.item = item;
  op.path = std::move(path);
  return op;
}

void WriteBytes(const fs::path& path, size_t size) {
  fs::create_directories(path.parent_path());
  const std::vector<uint8_t> bytes = samples::PatternBytes(7, size);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// The phone's file system from a folder: `files` files of `size` bytes, and
// `folders` empty folders beside them.
fs::path PackedTree(const fs::path& dir, int files, size_t size, int folders = 0) {
  const fs::path tree = dir / ("tree" + std::to_string(files) + "x" + std::to_string(size) + "+" +
                               std::to_string(folders));
  for (int i = 0; i < files; ++i) WriteBytes(tree / "music" / ("f" + std::to_string(i)), size);
  for (int i = 0; i < folders; ++i) fs::create_directories(tree / ("folder" + std::to_string(i)));
  const fs::path image = tree.string() + ".hvz";
  std::ostringstream out, err;
  EXPECT_EQ(RunPackFsCommand({tree.string(), image.string(), "--release", "R1"}, "", out, err),
            EXIT_OK)
      << err.str();
  return image;
}

std::vector<Operation> NorItem(const fs::path& dir, int blocks) {
  const fs::path image = dir / ("nor" + std::to_string(blocks) + ".img");
  WriteBytes(image, size_t{kBlock} * static_cast<size_t>(blocks));
  Operation op = Op(OperationKind::Download, FileItem::ManualNor, image.string());
  op.address = samples::kManualNorAddress;
  return {op};
}
std::vector<Operation> NandItem(const fs::path& dir, int blocks) {
  const fs::path image = dir / ("nand" + std::to_string(blocks) + ".img");
  WriteBytes(image, size_t{kBlock} * static_cast<size_t>(blocks));
  Operation op = Op(OperationKind::Download, FileItem::ManualNand, image.string());
  op.address = samples::kManualNandAddress;
  return {op};
}
std::vector<Operation> SmallFiles(const fs::path& dir, int files) {
  return {Op(OperationKind::Download, FileItem::FileSystem, PackedTree(dir, files, 100).string())};
}
std::vector<Operation> LargeFile(const fs::path& dir, int chunks) {
  // A file of whole chunks of 8196 bytes.
  return {Op(OperationKind::Download, FileItem::FileSystem,
             PackedTree(dir, 1, 8196 * static_cast<size_t>(chunks)).string())};
}
std::vector<Operation> Folders(const fs::path& dir, int folders) {
  return {
      Op(OperationKind::Download, FileItem::FileSystem, PackedTree(dir, 1, 100, folders).string())};
}
std::vector<Operation> NorDump(const fs::path& dir, int blocks) {
  Operation dump = Op(OperationKind::Dump);
  dump.dumpKind = DumpKind::Nor;
  dump.area = {0x20000, 0x20000 + 0x10000 * static_cast<uint32_t>(blocks) - 1, false};
  dump.path = (dir / ("nor" + std::to_string(blocks) + ".dmp")).string();
  return {dump};
}
std::vector<Operation> NandErase(const fs::path&, int) {
  Operation erase = Op(OperationKind::Erase);
  erase.erase = EraseTarget::Nand;
  return {erase};
}
std::vector<Operation> HvzFormat(const fs::path&, int) {
  Operation format = Op(OperationKind::Format);
  format.format = FormatTarget::Hvz;
  return {format};
}
std::vector<Operation> BootLoader(const fs::path&, int) {
  return {Op(OperationKind::Bootloader)};
}

class TurnaroundsTest : public ::testing::TestWithParam<JobKind> {
 protected:
  void SetUp() override {
    platform::SetTimeScale(kTimeScale);
    dir_ = fs::path(::testing::TempDir()) / ("qnv_turnarounds_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
    platform::SetTimeScale(1.0);
  }

  // The turnarounds of START and the operations after it on a fresh phone.
  size_t Count(bool usb, const std::vector<Operation>& operations) {
    sim::SimOptions simOptions;
    simOptions.cable = usb ? sim::Cable::Usb : sim::Cable::Uart;
    simOptions.usbAppearMs = 300;
    simOptions.programBlockSize = kBlock;
    simOptions.linkPath = (dir_ / "phone").string();
    sim::Simulator phone(simOptions);
    std::string error;
    EXPECT_TRUE(phone.Start(&error)) << error;

    CliOptions options;
    options.port = phone.PortPath();
    options.cable = usb ? Cable::Usb : Cable::Uart;
    options.speedIndex = 2;
    options.timeScale = kTimeScale;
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
      status = ExitStatusOf(session.Run());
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
  if (job.operations == nullptr) {
    EXPECT_EQ(start, job.fixed);
    std::printf("[ turnarounds ] %-32s %zu\n", job.name, start);
    return;
  }
  // Two sizes: the fixed part and the part per unit.
  const std::vector<int> sizes = job.unit[0] == '\0' ? std::vector<int>{1} : std::vector<int>{1, 3};
  for (const int units : sizes) {
    const size_t total = Count(job.usb, job.operations(dir_, units));
    ASSERT_GE(total, start);
    EXPECT_EQ(total - start, job.fixed + job.perUnit * static_cast<size_t>(units))
        << job.name << ", " << units << " × " << job.unit;
  }
  if (job.unit[0] == '\0') {
    std::printf("[ turnarounds ] %-32s %zu\n", job.name, job.fixed);
  } else {
    std::printf("[ turnarounds ] %-32s %zu + %zu per %s\n", job.name, job.fixed, job.perUnit,
                job.unit);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, TurnaroundsTest,
    ::testing::Values(JobKind{"START over UART", false, nullptr, "", 1, 0},
                      JobKind{"START over USB (loader upload)", true, nullptr, "", 3, 0},
                      // The driver's flash type, then per block the phone's status with
                      // the next block's size.
                      JobKind{"NOR item over UART", false, NorItem, "block", 2, 1},
                      JobKind{"NOR item over USB", true, NorItem, "block", 1, 1},
                      // Per block the checksum's echo and the phone's status.
                      JobKind{"NAND item over UART", false, NandItem, "block", 3, 2},
                      JobKind{"NAND item over USB", true, NandItem, "block", 2, 2},
                      // Per small file its record and its one chunk; per further chunk
                      // one echo; per folder its record.
                      JobKind{"file system, small files, USB", true, SmallFiles, "file", 11, 2},
                      JobKind{"file system, small files, UART", false, SmallFiles, "file", 12, 2},
                      JobKind{"file system, one large file, USB", true, LargeFile,
                              "chunk of 8196 bytes", 13, 1},
                      JobKind{"file system, empty folders, USB", true, Folders, "folder", 13, 1},
                      JobKind{"NOR dump over USB", true, NorDump, "block of 64 KiB", 2, 1},
                      JobKind{"NAND erase over UART", false, NandErase, "", 2, 0},
                      JobKind{"file-system format over USB", true, HvzFormat, "", 1, 0},
                      JobKind{"boot loader over UART", false, BootLoader, "", 7, 0}),
    [](const ::testing::TestParamInfo<JobKind>& p) {
      std::string name;
      for (const char* c = p.param.name; *c != '\0'; ++c) {
        if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
      }
      return name;
    });

}  // namespace
}  // namespace qnv::cli
