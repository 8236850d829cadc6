#pragma once

// The events a run of qnvdl-cli wrote with --events, read back for tests.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace qnv::test {

// Every line of the file as a JSON object; a line that is not one fails the
// test (and is left out).
inline std::vector<nlohmann::json> ReadEvents(const std::string& path) {
  std::vector<nlohmann::json> events;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    nlohmann::json event = nlohmann::json::parse(line, nullptr, false);
    EXPECT_TRUE(event.is_object() && event.contains("event") && event.contains("t"))
        << "not an event: " << line;
    if (event.is_object()) events.push_back(std::move(event));
  }
  return events;
}

// The events of one kind, in order.
inline std::vector<nlohmann::json> OfKind(const std::vector<nlohmann::json>& events,
                                          const std::string& kind) {
  std::vector<nlohmann::json> found;
  for (const auto& event : events) {
    if (event.value("event", "") == kind) found.push_back(event);
  }
  return found;
}

}  // namespace qnv::test
