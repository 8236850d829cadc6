/*
 * Gives one test its own scratch folder under the test framework's temporary directory, named by
 * process id, suite and test, cleared when made and removed when destroyed. The Write overloads
 * create any missing parent folders, replace the file's contents and return its full path.
 */
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace qnv::test {

// A private scratch folder for one test, removed at the end.
class TempFolder {
 public:
  // Must be built while a test runs, since the current test's info supplies the name.
  TempFolder() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Parameterized suites and tests have '/' in their names, so "Cables/RoundTripTest" and
    // "PhonesTreeIsTheFolder/Uart" become one component,
    // "Cables_RoundTripTest_PhonesTreeIsTheFolder_Uart".
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    path_ = std::filesystem::path(::testing::TempDir()) /
            ("qnv_fs_" + std::to_string(::getpid()) + "_" + name);
    // Clears anything left at this path by an earlier run.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

  std::string Write(const std::string& name, std::string_view bytes) const {
    const std::filesystem::path file = path_ / name;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return file.string();
  }
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    return Write(name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }

 private:
  std::filesystem::path path_;
};

}  // namespace qnv::test
