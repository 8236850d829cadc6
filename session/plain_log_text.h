#pragma once

#include <string>
#include <string_view>

namespace qnv {

// A control character as the log shows it: C0 controls and DEL as their
// symbols in the Control Pictures block, C1 controls as U+FFFD. Line breaks,
// tabs and every other character stay as they are, except `inName`: in a
// file's name they are no layout and show as their symbols too.
char32_t VisibleControl(char32_t c, bool inName = false);

// A file's name or path as the log shows it, on one line: decoded as the
// log decodes a text, every control character (line breaks and tabs too) as
// VisibleControl shows it, so a name cannot steer the terminal or split a
// message.
std::string VisibleName(std::string_view name);

// Turns the texts appended to the log into the plain text the window's log
// shows, so a log written to a file reads exactly as the window did: UTF-8,
// "\n" line ends ("\r\n" and "\r" become one, even when split over two
// texts), control characters from files as visible symbols, and bytes that
// are not UTF-8 as U+FFFD, one per byte. Each text is decoded on its own,
// as the window takes it.
class PlainLogText {
 public:
  // What `text`, appended after the texts so far, adds to the plain log.
  std::string Add(std::string_view text);

 private:
  // The previous text ended with "\r": a "\n" that starts the next one
  // belongs to the same line break.
  bool pendingCarriageReturn_ = false;
};

}  // namespace qnv
