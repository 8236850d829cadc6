#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/windows_text_win32.h"

namespace qnv::platform {

// A folder of the test's own under the temporary folder: made empty before
// each test and removed after it. Names are UTF-8, as the program keeps them.
class Win32FolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = std::filesystem::temp_directory_path() /
           ("qnv-" + std::to_string(GetCurrentProcessId()) + "-" + test->test_suite_name() + "-" +
            test->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string Path(const std::string& name) const { return Narrow((dir_ / Widen(name)).wstring()); }
  std::string Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(dir_ / Widen(name), std::ios::binary) << bytes;
    return Path(name);
  }
  std::filesystem::path dir_;
};

}  // namespace qnv::platform
