#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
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
// A simulator may run for days: the list keeps a window of the latest events
// (what a test or the console reads) and only counts those that left it;
// the file, when kept, has them all.
class EventLog {
 public:
  // The window's default size: far more than one session's events (about
  // 1.6 KB of decoded text) or the byte events of a test's transfers.
  static constexpr size_t kWindowEvents = 200000;
  static constexpr size_t kWindowTextBytes = 256u << 20;

  EventLog();
  ~EventLog();
  EventLog(const EventLog&) = delete;
  EventLog& operator=(const EventLog&) = delete;

  bool OpenFile(const std::string& path);
  // Keep the rx/tx byte events (off: only decoded events are kept).
  void SetKeepBytes(bool keep);
  // At most this many events and this much text (kind and text bytes) stay
  // in the window; the oldest leave first (the latest always stays).
  void SetWindow(size_t events, size_t textBytes);

  void Add(const std::string& kind, const std::string& text);
  // Costs nothing when neither a file nor the byte events are kept.
  void AddBytes(const std::string& kind, const uint8_t* data, size_t n);

  // The events in the window, oldest first.
  std::vector<SimEvent> Events() const;
  // The events numbered `first` and later that are still in the window
  // (events are numbered from 0 in the order they were added); *next is set
  // to the number the next event will get.
  std::vector<SimEvent> EventsFrom(uint64_t first, uint64_t* next) const;
  // Events of one kind in the window whose text contains `needle` ("" = all
  // of the kind).
  size_t Count(const std::string& kind, const std::string& needle = "") const;
  // Events that left the window (or were cleared) since the start.
  uint64_t Dropped() const;
  void Clear();

 private:
  double Now() const;
  void Trim();  // under mutex_
  mutable std::mutex mutex_;
  std::deque<SimEvent> events_;
  size_t textBytes_ = 0;  // of the events in the window
  uint64_t dropped_ = 0;
  size_t windowEvents_ = kWindowEvents;
  size_t windowTextBytes_ = kWindowTextBytes;
  FILE* file_ = nullptr;
  bool keepBytes_ = true;
  double start_ = 0;
};

}  // namespace qnv::sim
