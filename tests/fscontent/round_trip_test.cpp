// A folder through pack-fs and 'download fs=' into the simulated phone, over
// the UART cable and over USB: the phone's exported tree is the folder.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/cli_session.h"
#include "cli/console_view.h"
#include "cli/exit_codes.h"
#include "cli/pack_fs_command.h"
#include "platform/clock.h"
#include "sim/simulator.h"
#include "tests/fscontent/temp_folder.h"

namespace qnv::cli {
namespace {

namespace fs = std::filesystem;

// Deterministic bytes; the i >> 7 term shifts the sequence every 128 bytes, and the cast keeps the
// low 8 bits, e.g. i = 128, seed 1 gives 3970, stored as 130.
std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i * 31 + seed + (i >> 7));
  return b;
}

// Uppercase hex with a 0x prefix, the form the test searches for in the phone's log.
std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

// Reads the whole file into memory and takes its zlib CRC-32 starting from 0.
uint32_t FileCrc(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  return uint32_t(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), uInt(bytes.size())));
}

class RoundTripTest : public ::testing::TestWithParam<sim::Cable> {
 protected:
  // Speeds up the platform clock for the test; TearDown puts it back to normal for the tests that
  // follow.
  void SetUp() override { platform::SetTimeScale(0.05); }
  void TearDown() override { platform::SetTimeScale(1.0); }

  // Nested folders, empty files, a file of exactly one chunk, spaces and
  // accented letters.
  void MakeTree() {
    dir_.Write("tree/readme.txt", "hello phone\n");
    dir_.Write("tree/Mes documents/r\xC3\xA9sum\xC3\xA9 2026.txt", "caf\xC3\xA9");
    dir_.Write("tree/Mes documents/vide.dat", "");
    dir_.Write("tree/media/sounds/ring tone.bin", Pattern(8196, 1));
    // Three whole chunks plus 5 bytes, so the last chunk is partial.
    dir_.Write("tree/media/sounds/long.bin", Pattern(3 * 8196 + 5, 2));
    dir_.Write("tree/media/empty too", "");
    // A folder with no files, so the comparison also covers empty folders; "out" lies outside the
    // tree, so the image is not packed into itself.
    fs::create_directories(dir_.Path() / "tree/media/no files here");
    fs::create_directories(dir_.Path() / "out");
  }

  test::TempFolder dir_;
};

TEST_P(RoundTripTest, PhonesTreeIsTheFolder) {
  MakeTree();
  std::ostringstream packOut, packErr;
  ASSERT_EQ(RunPackFsCommand({dir_ / "tree", dir_ / "out/fs.hvz", "--release", "R1"}, "", packOut,
                             packErr),
            EXIT_OK)
      << packErr.str();

  sim::SimOptions simOptions;
  simOptions.cable = GetParam();
  // The phone's port link and the folder its received tree is exported to, which the diff below
  // compares.
  simOptions.linkPath = dir_ / "phone";
  simOptions.exportDir = dir_ / "export";
  sim::Simulator phone(simOptions);
  std::string error;
  ASSERT_TRUE(phone.Start(&error)) << error;

  CliOptions options;
  options.port = phone.PortPath();
  options.cable = GetParam() == sim::Cable::Uart ? Cable::Uart : Cable::Usb;
  options.speedIndex = 2;
  options.timeScale = 0.05;
  Operation start, download, disconnect;
  start.kind = OperationKind::Start;
  download.kind = OperationKind::Download;
  download.item = FileItem::FileSystem;
  download.path = dir_ / "out/fs.hvz";
  disconnect.kind = OperationKind::Disconnect;
  // Run in this order: connect, send the image as the file system, disconnect.
  options.operations = {start, download, disconnect};
  std::ostringstream out, err;
  std::istringstream in;
  ConsoleSettings settings;
  int status = 0;
  {
    ConsoleView view(out, err, in, settings);
    CliSession session(options, view);
    status = cli::ExitStatusOf(session.Run());
  }
  EXPECT_EQ(status, EXIT_OK) << out.str() << err.str();
  EXPECT_NE(out.str().find("     Unmounting HVZ!"), std::string::npos) << out.str();

  // The phone checked the data it received against the image's checksum.
  const std::string crc = Hex(FileCrc(dir_ / "out/fs.hvz"));
  // Requires at least one "fs" event naming the image's checksum; the loop then requires one
  // saying it matches.
  EXPECT_GT(phone.Log().Count("fs", "image checksum " + crc), 0u);
  bool matched = false;
  for (const auto& e : phone.Log().Events()) {
    if (e.kind == "fs" && e.text.find("checksum " + crc + " matches") != std::string::npos) {
      matched = true;
    }
  }
  EXPECT_TRUE(matched);
  // The phone is stopped before the trees are compared.
  phone.Stop();

  // diff -r exits with 0 only when the trees are the same; the quotes keep each path one argument,
  // and -x skips every entry named .qnvsim-export.
  const std::string diff =
      "diff -r -x .qnvsim-export '" + (dir_ / "tree") + "' '" + (dir_ / "export") + "'";
  EXPECT_EQ(std::system(diff.c_str()), 0) << diff;
}

// Runs the test once per cable, with "Uart" and "Usb" as the case names.
INSTANTIATE_TEST_SUITE_P(Cables, RoundTripTest,
                         ::testing::Values(sim::Cable::Uart, sim::Cable::Usb), [](const auto& row) {
                           return row.param == sim::Cable::Uart ? std::string("Uart")
                                                                : std::string("Usb");
                         });

}  // namespace
}  // namespace qnv::cli
