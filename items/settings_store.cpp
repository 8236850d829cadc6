/*
 * Keeps settings in a map keyed by section and key after FoldCase, and logs every write under its
 * spelling as given.
 */
#include "items/settings_store.h"

#include "platform/text_format.h"

namespace qnv {

// Both parts are folded, so "Main"/"Count" and "MAIN"/"count" reach one entry whenever FoldCase
// folds them alike.
std::string MemorySettingsStore::Key(std::string_view section, std::string_view key) {
  return FoldCase(section) + '/' + FoldCase(key);
}

std::string MemorySettingsStore::GetString(std::string_view section, std::string_view key,
                                           std::string_view fallback) {
  auto it = values_.find(Key(section, key));
  return it == values_.end() ? std::string(fallback) : it->second;
}

void MemorySettingsStore::SetString(std::string_view section, std::string_view key,
                                    std::string_view value) {
  values_[Key(section, key)] = std::string(value);
  raw_[std::string(section) + "/" + std::string(key)] = std::string(value);
}

int MemorySettingsStore::GetInt(std::string_view section, std::string_view key, int fallback) {
  auto it = values_.find(Key(section, key));
  if (it == values_.end()) return fallback;
  // std::stoi reads leading digits, so "12x" gives 12. Text with no number, or a number outside
  // the int range, gives 0 rather than the fallback.
  try {
    return std::stoi(it->second);
  } catch (...) {
    return 0;
  }
}

void MemorySettingsStore::SetInt(std::string_view section, std::string_view key, int value) {
  SetString(section, key, std::to_string(value));
}

bool MemorySettingsStore::Has(std::string_view section, std::string_view key) const {
  return values_.count(Key(section, key)) != 0;
}

}  // namespace qnv
