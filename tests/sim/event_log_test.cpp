// The simulator's event list: a bounded window of the latest events, the
// rest counted, the file copy complete.
#include "sim/event_log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace qnv::sim {
namespace {

std::vector<std::string> Texts(const std::vector<SimEvent>& events) {
  std::vector<std::string> texts;
  for (const SimEvent& e : events) texts.push_back(e.text);
  return texts;
}

// A simulator left running for days: each session adds its events, and
// the list stays at its window.
TEST(EventWindow, ALongRunKeepsOnlyTheLatestEvents) {
  EventLog log;
  const size_t total = EventLog::kWindowEvents + 25;
  for (size_t i = 0; i < total; ++i) log.Add("frame", std::to_string(i));
  const std::vector<SimEvent> events = log.Events();
  ASSERT_EQ(events.size(), EventLog::kWindowEvents);
  EXPECT_EQ(events.front().text, "25");
  EXPECT_EQ(events.back().text, std::to_string(total - 1));
  EXPECT_EQ(log.Dropped(), 25u);
  EXPECT_EQ(log.Count("frame"), EventLog::kWindowEvents);
}

struct WindowCase {
  const char* name;
  size_t events;
  size_t textBytes;
  std::vector<std::string> kept;  // of the texts "aa", "bb", "cc", "dd", "ee"
};

class EventWindowBound : public ::testing::TestWithParam<WindowCase> {};

// Whichever bound is reached first; the latest event always stays.
TEST_P(EventWindowBound, DropsTheOldestFirst) {
  const WindowCase& c = GetParam();
  EventLog log;
  log.SetWindow(c.events, c.textBytes);
  for (const char* text : {"aa", "bb", "cc", "dd", "ee"}) log.Add("rx", text);
  EXPECT_EQ(Texts(log.Events()), c.kept);
  EXPECT_EQ(log.Dropped(), 5 - c.kept.size());
}

// Each event's size is its kind and text: "rx" + "aa" = 4 bytes.
INSTANTIATE_TEST_SUITE_P(
    Table, EventWindowBound,
    ::testing::Values(WindowCase{"Roomy", 100, 1000, {"aa", "bb", "cc", "dd", "ee"}},
                      WindowCase{"ByCount", 2, 1000, {"dd", "ee"}},
                      WindowCase{"ByText", 100, 12, {"cc", "dd", "ee"}},
                      WindowCase{"LatestAlwaysStays", 0, 0, {"ee"}}),
    [](const ::testing::TestParamInfo<WindowCase>& p) { return p.param.name; });

// The console prints what is new since its last look, numbered across the
// window: what left the window before it looked is skipped, nothing twice.
TEST(EventWindow, EventsFromFollowTheNumbering) {
  EventLog log;
  log.SetWindow(3, 1000);
  uint64_t next = 0;
  for (const char* text : {"a", "b"}) log.Add("note", text);
  EXPECT_EQ(Texts(log.EventsFrom(next, &next)), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(next, 2u);
  for (const char* text : {"c", "d", "e", "f"}) log.Add("note", text);
  EXPECT_EQ(Texts(log.EventsFrom(next, &next)), (std::vector<std::string>{"d", "e", "f"}));
  EXPECT_EQ(next, 6u);
  EXPECT_TRUE(log.EventsFrom(next, &next).empty());
  log.Clear();
  log.Add("note", "g");
  EXPECT_EQ(Texts(log.EventsFrom(next, &next)), (std::vector<std::string>{"g"}));
  EXPECT_EQ(next, 7u);
  EXPECT_EQ(log.Dropped(), 6u);
}

// The wire log file has every event, whatever the window keeps.
TEST(EventWindow, TheFileKeepsEverything) {
  const std::filesystem::path path = std::filesystem::path(::testing::TempDir()) /
                                     ("qnv_event_window_" + std::to_string(::getpid()) + ".log");
  {
    EventLog log;
    ASSERT_TRUE(log.OpenFile(path.string()));
    log.SetWindow(1, 1000);
    for (const char* text : {"a", "b", "c"}) log.Add("note", text);
    EXPECT_EQ(log.Events().size(), 1u);
  }
  std::ifstream in(path);
  std::vector<std::string> texts;
  for (std::string line; std::getline(in, line);) {
    SimEvent event;
    ASSERT_TRUE(ParseEvent(line, &event)) << line;
    texts.push_back(event.text);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"a", "b", "c"}));
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace qnv::sim
