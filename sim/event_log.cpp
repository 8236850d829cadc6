/*
 * Keeps a bounded, mutex-guarded window of simulator events and mirrors every added event to an
 * optional file, one FormatEvent line each. Add stamps an event with seconds since construction
 * and writes it to the file. It then appends the event to the deque, unless it is an rx/tx event
 * while byte keeping is off. Trim then drops the oldest events until both the count and text-size
 * limits hold, counting each one in dropped_. An event's number is dropped_ plus its deque
 * position, which lets EventsFrom resume a reader after older events have left.
 */
#include "sim/event_log.h"

#include <cstdlib>

#include "platform/clock.h"

namespace qnv::sim {

std::string FormatEvent(const SimEvent& event) {
  char stamp[32];
  // Six decimals keep microseconds; ParseEvent reads the stamp back with strtod.
  std::snprintf(stamp, sizeof stamp, "%.6f", event.seconds);
  return std::string(stamp) + " " + event.kind + " " + event.text;
}

bool ParseEvent(const std::string& line, SimEvent* event) {
  const size_t first = line.find(' ');
  // The stamp and the kind must both be non-empty, so a leading space or two spaces in a row fail;
  // the text after the second space may be empty or hold spaces, as in "1.5 note a b" giving kind
  // "note" and text "a b".
  if (first == std::string::npos || first == 0) return false;
  const size_t second = line.find(' ', first + 1);
  if (second == std::string::npos || second == first + 1) return false;
  char* end = nullptr;
  const std::string stamp = line.substr(0, first);
  const double seconds = std::strtod(stamp.c_str(), &end);
  // The whole stamp must be a number: "1.5x" stops strtod at 'x' and fails.
  if (end == stamp.c_str() || *end != '\0') return false;
  event->seconds = seconds;
  event->kind = line.substr(first + 1, second - first - 1);
  event->text = line.substr(second + 1);
  return true;
}

EventLog::EventLog() : start_(platform::MonotonicSeconds()) {}

EventLog::~EventLog() {
  if (file_ != nullptr) std::fclose(file_);
}

bool EventLog::OpenFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (file_ != nullptr) std::fclose(file_);
  file_ = std::fopen(path.c_str(), "w");
  return file_ != nullptr;
}

void EventLog::SetKeepBytes(bool keep) {
  std::lock_guard<std::mutex> lock(mutex_);
  keepBytes_ = keep;
}

void EventLog::SetWindow(size_t events, size_t textBytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  windowEvents_ = events;
  windowTextBytes_ = textBytes;
  Trim();
}

namespace {
size_t TextBytes(const SimEvent& event) {
  return event.kind.size() + event.text.size();
}
}  // namespace

void EventLog::Trim() {
  // Stops at one event, so the latest stays even when it alone exceeds either limit.
  while (events_.size() > 1 && (events_.size() > windowEvents_ || textBytes_ > windowTextBytes_)) {
    textBytes_ -= TextBytes(events_.front());
    events_.pop_front();
    ++dropped_;
  }
}

double EventLog::Now() const {
  return platform::MonotonicSeconds() - start_;
}

void EventLog::Add(const std::string& kind, const std::string& text) {
  SimEvent event{Now(), kind, text};
  std::lock_guard<std::mutex> lock(mutex_);
  if (file_ != nullptr) {
    std::fprintf(file_, "%s\n", FormatEvent(event).c_str());
    std::fflush(file_);
  }
  // Byte events have already reached the file above; only the window skips them when keepBytes_ is
  // off.
  if (kind == "rx" || kind == "tx") {
    if (!keepBytes_) return;
  }
  textBytes_ += TextBytes(event);
  events_.push_back(std::move(event));
  Trim();
}

void EventLog::AddBytes(const std::string& kind, const uint8_t* data, size_t n) {
  if (n == 0) return;
  {
    // Formatting every byte is most of the simulator's work on a fast line:
    // skip it when nobody keeps the text.
    std::lock_guard<std::mutex> lock(mutex_);
    // The lock is released before formatting; Add checks the file and keepBytes_ again under its
    // own lock.
    if (file_ == nullptr && !keepBytes_) return;
  }
  static const char kHex[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(n * 3);
  for (size_t i = 0; i < n; ++i) {
    if (i != 0) text.push_back(' ');
    // Each byte becomes two uppercase hex digits, separated by single spaces: {0x0A, 0xFF} gives
    // "0A FF".
    text.push_back(kHex[data[i] >> 4]);
    text.push_back(kHex[data[i] & 15]);
  }
  Add(kind, text);
}

std::vector<SimEvent> EventLog::Events() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return {events_.begin(), events_.end()};
}

std::vector<SimEvent> EventLog::EventsFrom(uint64_t first, uint64_t* next) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (next) *next = dropped_ + events_.size();
  // With 5 dropped and 3 in the window, next becomes 8; first 6 skips one and returns events 6 and
  // 7, while first 2 returns all three because its own events have already left.
  const uint64_t skip = first > dropped_ ? first - dropped_ : 0;
  if (skip >= events_.size()) return {};
  return {events_.begin() + static_cast<long>(skip), events_.end()};
}

uint64_t EventLog::Dropped() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return dropped_;
}

size_t EventLog::Count(const std::string& kind, const std::string& needle) const {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t count = 0;
  for (const SimEvent& e : events_) {
    if (e.kind == kind && (needle.empty() || e.text.find(needle) != std::string::npos)) ++count;
  }
  return count;
}

void EventLog::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Cleared events count as dropped, so event numbers keep rising and EventsFrom readers stay in
  // step.
  dropped_ += events_.size();
  events_.clear();
  textBytes_ = 0;
}

}  // namespace qnv::sim
