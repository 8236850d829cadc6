// Files that are not plain readable files, given to the program itself: each
// is refused with its message and status at once, never read or waited on.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/exit_codes.h"
#include "sim/simulator.h"
#include "tests/cli/cli_process.h"

namespace qnv::cli {
namespace {

namespace fs = std::filesystem;

// Far above the few milliseconds a refusal takes; a blocked program never ends.
constexpr double kBound = 5.0;

enum class Kind { Fifo, Folder, Device, SymlinkLoop, NameTooLong, NoPermission, Over4GiB };

struct KindCase {
  const char* name;
  Kind kind;
};

const KindCase kKinds[] = {
    {"Fifo", Kind::Fifo},
    {"Folder", Kind::Folder},
    {"Device", Kind::Device},
    {"SymlinkLoop", Kind::SymlinkLoop},
    {"NameTooLong", Kind::NameTooLong},
    {"NoPermission", Kind::NoPermission},
    {"Over4GiB", Kind::Over4GiB},
};

class BadFile : public ::testing::TestWithParam<KindCase> {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) /
           ("qnv_bad_" + std::to_string(::getpid()) + "_" + GetParam().name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A path of the case's kind; empty when the kind cannot be made here.
  std::string Make(const std::string& name) {
    const std::string path = (dir_ / name).string();
    switch (GetParam().kind) {
      case Kind::Fifo:
        return ::mkfifo(path.c_str(), 0600) == 0 ? path : "";
      case Kind::Folder:
        fs::create_directories(path);
        return path;
      case Kind::Device:
        return "/dev/zero";
      case Kind::SymlinkLoop:
        fs::create_symlink(path + ".b", path);
        fs::create_symlink(path, path + ".b");
        return path;
      case Kind::NameTooLong:
        return (dir_ / std::string(300, 'n')).string();
      case Kind::NoPermission:
        if (::geteuid() == 0) return "";  // root reads every file
        std::ofstream(path) << "data";
        ::chmod(path.c_str(), 0);
        return path;
      case Kind::Over4GiB:
        std::ofstream(path, std::ios::binary).put('x');
        fs::resize_file(path, 0x100000001ull);
        return path;
    }
    return "";
  }
  std::string Plain(const std::string& name, const std::string& text) {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  fs::path dir_;
};

TEST_P(BadFile, DownloadRefusesItAsAFileToCheck) {
  const std::string path = Make("r.rc1");
  if (path.empty()) GTEST_SKIP() << "this kind cannot be made here";
  sim::Simulator phone(sim::SimOptions{});
  std::string error;
  ASSERT_TRUE(phone.Start(&error)) << error;
  CliProcess cli({"--port", phone.PortPath(), "--time-scale", "0.05", "--speed", "921K", "start",
                  "download", "rsrc1=" + path},
                 {.withErrors = true, .setEnv = {}});
  ASSERT_TRUE(cli.Started());
  EXPECT_EQ(cli.WaitAtMost(kBound), EXIT_CHECK_REFUSED) << cli.Log();
  // Refused by name before the port is opened: the phone never enters
  // download mode for a file that cannot be written.
  EXPECT_NE(cli.Log().find("qnvdl-cli: rsrc1=" + path + ": "), std::string::npos) << cli.Log();
  EXPECT_EQ(cli.Log().find("Try to open"), std::string::npos) << cli.Log();
}

TEST_P(BadFile, InfoRefusesItByName) {
  const std::string path = Make("f.img");
  if (path.empty()) GTEST_SKIP() << "this kind cannot be made here";
  for (const std::string row : {"imgset", "rsrc1"}) {
    CliProcess cli({"info", row + "=" + path}, {.withErrors = true, .setEnv = {}});
    ASSERT_TRUE(cli.Started());
    EXPECT_EQ(cli.WaitAtMost(kBound), EXIT_CHECK_REFUSED) << row << ": " << cli.Log();
    EXPECT_NE(cli.Log().find("qnvdl-cli: " + row + "=" + path + ": "), std::string::npos)
        << row << ": " << cli.Log();
    EXPECT_EQ(cli.Log().find("File size"), std::string::npos) << row << ": " << cli.Log();
  }
}

TEST_P(BadFile, SettingsFileIsIgnoredWithOneWarning) {
  const std::string settings = Make("qnvdl.INI");
  if (settings.empty()) GTEST_SKIP() << "this kind cannot be made here";
  const std::string image = Plain("three.bin", "abc");
  // Given on the command line, and as the default file under the config folder.
  const std::string configHome = dir_.string() + "/config";
  fs::create_directories(configHome);
  if (GetParam().kind != Kind::Device && GetParam().kind != Kind::NameTooLong) {
    fs::rename(settings, configHome + "/qnvdl.INI");
    if (GetParam().kind == Kind::SymlinkLoop) {
      fs::remove(settings + ".b");
      fs::create_symlink(configHome + "/qnvdl.INI", configHome + "/qnvdl.INI.b");
      fs::remove(configHome + "/qnvdl.INI");
      fs::create_symlink(configHome + "/qnvdl.INI.b", configHome + "/qnvdl.INI");
    }
  }
  const bool asDefault =
      fs::symlink_status(configHome + "/qnvdl.INI").type() != fs::file_type::not_found;
  std::vector<std::vector<std::string>> runs = {{"--settings", settings, "info", "rsrc1=" + image}};
  if (asDefault) {
    runs = {{"--settings", configHome + "/qnvdl.INI", "info", "rsrc1=" + image},
            {"info", "rsrc1=" + image}};
  }
  for (const auto& args : runs) {
    CliProcess cli(args, {.withErrors = true, .setEnv = {"XDG_CONFIG_HOME=" + configHome}});
    ASSERT_TRUE(cli.Started());
    EXPECT_EQ(cli.WaitAtMost(kBound), EXIT_OK) << cli.Log();
    EXPECT_NE(cli.Log().find("File size : 3 byte"), std::string::npos) << cli.Log();
    const std::string warning = "qnvdl-cli: warning: cannot read the settings file";
    const size_t first = cli.Log().find(warning);
    EXPECT_NE(first, std::string::npos) << cli.Log();
    EXPECT_EQ(cli.Log().find(warning, first + 1), std::string::npos) << cli.Log();
  }
}

INSTANTIATE_TEST_SUITE_P(EveryKind, BadFile, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<KindCase>& param) {
                           return std::string(param.param.name);
                         });

// A config folder that cannot be looked into: the default settings file is
// only absent, and nothing aborts.
TEST(SettingsLocation, UncheckablePathsNeverAbort) {
  const fs::path dir = fs::path(::testing::TempDir()) / ("qnv_cfg_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string image = (dir / "three.bin").string();
  std::ofstream(image) << "abc";
  fs::create_symlink(dir / "loop", dir / "loop");
  const std::string cases[] = {
      (dir / "loop").string(),                  // the folder itself is a symlink loop
      (dir / std::string(5000, 'l')).string(),  // a name too long to check
      (dir / "three.bin").string(),             // a file where a folder should be
  };
  for (const std::string& home : cases) {
    CliProcess cli({"info", "rsrc1=" + image},
                   {.withErrors = true, .setEnv = {"XDG_CONFIG_HOME=" + home}});
    ASSERT_TRUE(cli.Started());
    EXPECT_EQ(cli.WaitAtMost(kBound), EXIT_OK) << home.substr(0, 80) << ": " << cli.Log();
    EXPECT_NE(cli.Log().find("File size : 3 byte"), std::string::npos) << cli.Log();
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace qnv::cli
