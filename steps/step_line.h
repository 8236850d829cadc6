#pragma once

#include <string>
#include <string_view>

#include "session/operator_view.h"

namespace qnv {

// How a work line's verdict is written: the blank before it (for lines that
// end in "> > >" without one), what follows it ("\n", or nothing when the
// next line brings its own break) and the colour of OK. FAIL is always red.
struct VerdictStyle {
  std::string_view before;
  std::string_view after;
  int okColour;
};
// "OK\n" in blue.
inline constexpr VerdictStyle kVerdictLine{"", "\n", LOG_BLUE};
// "OK\n" in the loader-mark blue, as the driver and boot-loader steps show it.
inline constexpr VerdictStyle kVerdictLoader{"", "\n", LOG_MARK_BLUE};
// "OK" with no break: the next line starts with its own.
inline constexpr VerdictStyle kVerdictInline{"", "", LOG_BLUE};
// " OK\n": the line's text ends without a blank.
inline constexpr VerdictStyle kVerdictSpaced{" ", "\n", LOG_BLUE};

// One work line of the log ("    Open Comport\t\t\t\t> > > "): its text is
// written when it is opened, its verdict when the work is done.
//
//   StepLine line(view, "\n    Now Reconnecting\t\t\t> > > ", kVerdictInline);
//   line.Close(SendReconnect(link) == RC_OK);
class StepLine {
 public:
  StepLine(OperatorView& view, std::string_view text, VerdictStyle style = kVerdictLine)
      : view_(view), style_(style) {
    view_.AppendLog(text);
  }

  void Ok() const { Write("OK", style_.okColour); }
  void Fail() const { Write("FAIL", LOG_RED); }
  void Close(bool ok) const { ok ? Ok() : Fail(); }
  // A verdict of its own ("Timeout\n"), written as given.
  void CloseWith(std::string_view text, int colour) const { view_.AppendLogColor(text, colour); }

 private:
  void Write(std::string_view verdict, int colour) const {
    std::string text(style_.before);
    text += verdict;
    text += style_.after;
    view_.AppendLogColor(text, colour);
  }

  OperatorView& view_;
  VerdictStyle style_;
};

}  // namespace qnv
