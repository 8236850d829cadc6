#pragma once

#include <string>

#include "items/settings_store.h"
#include "platform/profile.h"

namespace qnv::app {

// The jobs' view of the window's settings file: the choosers and the
// download count write through it into the same file the window reads.
class ProfileSettingsStore final : public SettingsStore {
 public:
  explicit ProfileSettingsStore(std::string path) : profile_(std::move(path)) {}

  std::string GetString(std::string_view section, std::string_view key,
                        std::string_view fallback) override {
    return profile_.GetString(section, key, fallback);
  }
  void SetString(std::string_view section, std::string_view key, std::string_view value) override {
    profile_.WriteString(section, key, value);
  }
  int GetInt(std::string_view section, std::string_view key, int fallback) override {
    return profile_.GetInt(section, key, fallback);
  }
  void SetInt(std::string_view section, std::string_view key, int value) override {
    profile_.WriteInt(section, key, value);
  }

 private:
  platform::Profile profile_;
};

}  // namespace qnv::app
