// The files of a command line are checked before any port is opened: a wrong
// file is refused with its option and path and status 4, and the port (here
// one that does not exist, which would end in status 3) is never tried.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/exit_codes.h"
#include "link/section_image.h"
#include "tests/cli/cli_process.h"

namespace qnv::cli {
namespace {

namespace fs = std::filesystem;

constexpr double kBound = 30.0;  // a refusal takes milliseconds
constexpr const char* kNoPort = "/dev/qnv-no-such-port";

class Preflight : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) / ("qnv_preflight_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = (dir_ / name).string();
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  // A section image of one section of `length` bytes at `address`, with
  // `dataBytes` bytes of data behind its header and, with `buildInformation`,
  // the image set's build-information mark at byte 132.
  std::string SectionImage(const std::string& name, uint32_t address, uint32_t length,
                           size_t dataBytes, bool buildInformation) {
    std::vector<uint8_t> bytes(SECTION_HEADER_SIZE + dataBytes, 0x5A);
    EncodeSectionHeader({address, length}, bytes.data());
    if (buildInformation) {
      const uint8_t mark[] = {0xCC, 0xAE, 0xCE, 0xAA, 'v', '1', 0};
      std::copy(std::begin(mark), std::end(mark), bytes.begin() + 132);
    }
    return Write(name, bytes);
  }
  std::string Missing(const std::string& name) { return (dir_ / name).string(); }

  // Runs the program against the missing port; its status and output.
  std::pair<int, std::string> Run(std::vector<std::string> args) {
    args.insert(args.begin(), {"--port", kNoPort, "--time-scale", "0.05", "--no-progress"});
    CliProcess cli(args, {.withErrors = true, .setEnv = {}});
    if (!cli.Started()) return {-1, "not started"};
    const int status = cli.WaitAtMost(kBound);
    return {status, cli.Log()};
  }

  fs::path dir_;
};

TEST_F(Preflight, AWrongFileIsRefusedByNameBeforeThePort) {
  const std::string good = SectionImage("good.img", 0x20000, 3000, 3000, true);
  Write("fs.cfg", {'x'});  // beside fs.hvz: not a content list
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string refusal;  // the line on standard error after "qnvdl-cli: "
  };
  const std::string missing = Missing("QM48XA.img");
  const std::string random = Write("random.img", std::vector<uint8_t>(5000, 0x37));
  const std::string beyondFlash = SectionImage("beyond.img", 0x1FF0000, 0x20000, 0x20000, true);
  const std::string unmarked = SectionImage("unmarked.img", 0x20000, 3000, 3000, false);
  const std::string plain = Write("plain.bin", std::vector<uint8_t>(4096, 1));
  const std::string fsImage = Write("fs.hvz", std::vector<uint8_t>(100, 2));
  const Case cases[] = {
      {"missing image set",
       {"start", "download", "imgset=" + missing},
       "imgset=" + missing + ": no such file"},
      {"a file that is no section image",
       {"start", "download", "imgset=" + random},
       "imgset=" + random +
           ": not a section image: section 1 at 0x37373737 (926365495 bytes) runs past the end "
           "of the file"},
      {"a section beyond the NOR flash",
       {"start", "download", "imgset=" + beyondFlash},
       "imgset=" + beyondFlash +
           ": section 1 at 0x1FF0000 (131072 bytes) ends beyond the NOR flash (0x2000000)"},
      {"an image set without build information",
       {"start", "download", "imgset=" + unmarked},
       "imgset=" + unmarked +
           ": no build information (the mark at byte 132 that every image set carries), so it "
           "may not be an image set; give --force to write it anyway"},
      {"a NAND start in the protected blocks",
       {"start", "download", "nand@0x14E1234=" + plain},
       "nand@0x14E1234=" + plain + ": the start address 0x14E0000 lies in the protected blocks"},
      {"a file system without its content list",
       {"start", "download", "fs=" + fsImage},
       "fs=" + fsImage + ": "},
      {"a later operation's file, before the first one runs",
       {"start", "download", "imgset=" + good, "download", "rsrc1=" + missing},
       "rsrc1=" + missing + ": no such file"},
      {"a whole-phone job's option",
       {"--imgset", missing, "start", "download", "all-nor"},
       "--imgset " + missing + ": no such file"},
      {"a whole-phone job's file not given",
       {"--imgset", good, "--include-calset", "start", "download", "all-nor"},
       "--calset: no file given"},
      {"start --auto-all checks every file it writes",
       {"--auto-all", "--imgset", good, "--rsrc1", plain, "--rsrc2", plain, "--fs", missing,
        "start"},
       "--fs " + missing + ": no such file"},
      {"info of a missing file",
       {"info", "imgset=" + missing},
       "imgset=" + missing + ": no such file"},
  };
  for (const Case& c : cases) {
    const auto [status, log] = Run(c.args);
    EXPECT_EQ(status, EXIT_CHECK_REFUSED) << c.what << ":\n" << log;
    EXPECT_NE(log.find("qnvdl-cli: " + c.refusal), std::string::npos) << c.what << ":\n" << log;
    EXPECT_EQ(log.find("Try to open"), std::string::npos) << c.what << ":\n" << log;
  }
}

TEST_F(Preflight, GoodFilesAndForceGoOnToThePort) {
  const std::string good = SectionImage("good.img", 0x20000, 3000, 3000, true);
  const std::string unmarked = SectionImage("unmarked.img", 0x20000, 3000, 3000, false);
  // The port is missing: passing the checks ends at the connect (status 3).
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"start", "download", "imgset=" + good},
           {"--force", "start", "download", "imgset=" + unmarked},
           {"start", "download", "calset=" + unmarked},  // only an image set carries it
       }) {
    const auto [status, log] = Run(args);
    EXPECT_EQ(status, EXIT_CONNECT_FAILED) << args.back() << ":\n" << log;
    EXPECT_NE(log.find("Try to open"), std::string::npos) << args.back() << ":\n" << log;
    EXPECT_EQ(log.find("pseudo-terminal"), std::string::npos) << args.back() << ":\n" << log;
  }
}

}  // namespace
}  // namespace qnv::cli
