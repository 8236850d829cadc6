#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "items/job_context.h"
#include "items/settings_store.h"
#include "platform/cancel.h"
#include "platform/clock.h"
#include "session/session.h"
#include "steps/progress_callbacks.h"
#include "tests/support/recording_view.h"

namespace qnv::test {

// A window context with a recording view, a memory settings store and a
// scratch folder; the job state is reset around every test.
class JobsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetTimeScale(0.02);
    dir_ = std::filesystem::temp_directory_path() /
           ("qnv_jobs_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    AttachOperatorView(ctx_, view_);
    ctx_.settings = &settings_;
  }
  void TearDown() override {
    ctx_.cancel.Reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // A file of `size` bytes (a simple pattern) in the scratch folder.
  std::string MakeFile(const std::string& name, size_t size, uint8_t seed = 1) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
    return WriteFile(name, bytes);
  }
  std::string WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = (dir_ / name).string();
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  // A sparse file of exactly `size` bytes (no disk space used).
  std::string MakeSparseFile(const std::string& name, uintmax_t size) {
    const std::string path = (dir_ / name).string();
    { std::ofstream out(path, std::ios::binary); }
    std::filesystem::resize_file(path, size);
    return path;
  }
  std::string Missing(const std::string& name) { return (dir_ / name).string(); }

  std::vector<std::string> AppMessages() const {
    std::vector<std::string> out;
    for (const auto& m : view_.Messages()) {
      if (m.appBox) out.push_back(m.text);
    }
    return out;
  }

  std::filesystem::path dir_;
  RecordingView view_;
  MemorySettingsStore settings_;
  JobContext ctx_;
};

}  // namespace qnv::test
