#pragma once

#include <map>
#include <string>
#include <string_view>

namespace qnv {

// The settings section of the window; one write goes to "QuokkaDl", which
// names the same section since section names are compared without case.
inline constexpr const char* kSettingsSection = "QuokkaDL";

// The stored settings as the jobs see them. The window backs it with its
// profile file; the command line may use a no-op or the same file.
class SettingsStore {
 public:
  virtual ~SettingsStore() = default;
  virtual std::string GetString(std::string_view section, std::string_view key,
                                std::string_view fallback) = 0;
  virtual void SetString(std::string_view section, std::string_view key,
                         std::string_view value) = 0;
  virtual int GetInt(std::string_view section, std::string_view key, int fallback) = 0;
  virtual void SetInt(std::string_view section, std::string_view key, int value) = 0;
};

// Remembers nothing: reads give the fallback.
class NullSettingsStore final : public SettingsStore {
 public:
  std::string GetString(std::string_view, std::string_view, std::string_view fallback) override {
    return std::string(fallback);
  }
  void SetString(std::string_view, std::string_view, std::string_view) override {}
  int GetInt(std::string_view, std::string_view, int fallback) override { return fallback; }
  void SetInt(std::string_view, std::string_view, int) override {}
};

// Keeps the values in memory, section names without regard to case; used by
// tests and by front ends without a settings file.
class MemorySettingsStore final : public SettingsStore {
 public:
  std::string GetString(std::string_view section, std::string_view key,
                        std::string_view fallback) override;
  void SetString(std::string_view section, std::string_view key, std::string_view value) override;
  int GetInt(std::string_view section, std::string_view key, int fallback) override;
  void SetInt(std::string_view section, std::string_view key, int value) override;

  // Whether a value exists (any section spelling).
  bool Has(std::string_view section, std::string_view key) const;
  // Writes so far, "section/key" as written (to see the section spelling).
  const std::map<std::string, std::string>& Raw() const { return raw_; }

 private:
  static std::string Key(std::string_view section, std::string_view key);
  std::map<std::string, std::string> values_;
  std::map<std::string, std::string> raw_;
};

}  // namespace qnv
