#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "items/download_items.h"
#include "items/settings_store.h"
#include "link/section_image.h"
#include "platform/cancel.h"
#include "platform/clock.h"
#include "presses/operations.h"
#include "steps/progress_callbacks.h"
#include "tests/e2e/sim_phone.h"
#include "tests/support/recording_view.h"

namespace qnv::test {

// The window's side of an end-to-end job: a context wired to a recording
// view, the job runner, scratch files, and helpers that press START and
// DOWNLOAD and wait for the job.
class JobsE2e : public ::testing::Test {
 public:
  void SetUp() override {
    platform::SetTimeScale(0.05);
    dir_ = std::filesystem::temp_directory_path() /
           ("qnv_jobs_e2e_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    AttachOperatorView(ctx_, view_);
    ctx_.settings = &settings_;
  }
  void TearDown() override {
    runner_.Cancel();
    runner_.ClearCancelRequest();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // START over the phone's cable; true when the phone is available.
  bool Connect(SimPhone& phone, bool usb, int speedIndex) {
    ctx_.portNameOverride = phone.PortPath();
    ctx_.cable = usb ? Cable::Usb : Cable::Uart;
    ctx_.speedIndex = speedIndex;
    if (StartConnect(ctx_, runner_) != PressResult::Started) return false;
    runner_.Wait();
    return runner_.LastResult().Succeeded() && view_.HasLog("Available\n\n", LOG_BLUE);
  }

  // DOWNLOAD with the given row; waits for the job and gives its result
  // (Refused when the checks refused the press).
  JobResult Download(int choice) {
    ctx_.downloadChoice = choice;
    if (StartDownload(ctx_, runner_) != PressResult::Started) return JobResult::Refusal();
    runner_.Wait();
    return runner_.LastResult();
  }

  std::string WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = (dir_ / name).string();
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  static std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    uint32_t x = 0x9E3779B9u * (seed + 1u);
    for (auto& b : bytes) {
      x = x * 1664525u + 1013904223u;
      b = static_cast<uint8_t>(x >> 24);
    }
    return bytes;
  }

  struct Section {
    uint32_t address;
    std::vector<uint8_t> data;
  };
  static std::vector<uint8_t> SectionFile(const std::vector<Section>& sections) {
    std::vector<uint8_t> file;
    for (const Section& s : sections) {
      uint8_t header[SECTION_HEADER_SIZE];
      EncodeSectionHeader({s.address, static_cast<uint32_t>(s.data.size())}, header);
      file.insert(file.end(), header, header + SECTION_HEADER_SIZE);
      file.insert(file.end(), s.data.begin(), s.data.end());
    }
    return file;
  }

  // Log calls recorded after the last call equal to `marker`.
  std::vector<std::string> CallsAfterLast(const std::string& marker) const {
    const auto calls = view_.Calls();
    auto it = std::find(calls.rbegin(), calls.rend(), marker);
    if (it == calls.rend()) return {};
    return std::vector<std::string>(it.base(), calls.end());
  }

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
  JobRunner runner_{ctx_.cancel};
};

}  // namespace qnv::test
