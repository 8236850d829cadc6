#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace qnv::sim {

// One line of the wire log: bytes that moved, or something the phone did.
// Kinds: "rx" (tool -> phone) and "tx" (phone -> tool) with the bytes in
// hex; "frame", "image", "speed", "fault", "power", "port", "refused",
// "flash", "fs", "note" with a text.
struct SimEvent {
  double seconds = 0;  // since the simulator started (wall clock)
  std::string kind;
  std::string text;  // hex bytes for rx/tx, else words
};

// The text form, one line without line break: "%.6f <kind> <text>".
std::string FormatEvent(const SimEvent& event);
// Parses a line written by FormatEvent; false for anything else.
bool ParseEvent(const std::string& line, SimEvent* event);

// Thread-safe list of events, optionally mirrored to a file as it grows.
class EventLog {
 public:
  EventLog();
  ~EventLog();
  EventLog(const EventLog&) = delete;
  EventLog& operator=(const EventLog&) = delete;

  bool OpenFile(const std::string& path);
  // Keep the rx/tx byte events (off: only decoded events are kept).
  void SetKeepBytes(bool keep);

  void Add(const std::string& kind, const std::string& text);
  // Costs nothing when neither a file nor the byte events are kept.
  void AddBytes(const std::string& kind, const uint8_t* data, size_t n);

  std::vector<SimEvent> Events() const;
  // Events of one kind whose text contains `needle` ("" = all of the kind).
  size_t Count(const std::string& kind, const std::string& needle = "") const;
  void Clear();

 private:
  double Now() const;
  mutable std::mutex mutex_;
  std::vector<SimEvent> events_;
  FILE* file_ = nullptr;
  bool keepBytes_ = true;
  double start_ = 0;
};

}  // namespace qnv::sim
