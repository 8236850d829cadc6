/*
 * Checks that StepLine writes its text through the view at once in the plain style, and that Close
 * or CloseWith then adds the verdict as a second entry. A parameterised suite covers each
 * VerdictStyle with success and failure, pairing the verdict text with its colour.
 */
#include "steps/step_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/recording_view.h"

namespace qnv {
namespace {

using test::RecordingView;

// One row holds the style, the outcome, and the single entry the view must receive for the
// verdict.
struct LineCase {
  const char* name;
  VerdictStyle style;
  bool ok;
  RecordingView::LogEntry verdict;
};

class StepLineEnds : public ::testing::TestWithParam<LineCase> {};

// The text goes out plain when the line opens; the verdict follows in its
// colour, FAIL always red.
TEST_P(StepLineEnds, WritesTheTextThenTheVerdictInItsColour) {
  const LineCase& c = GetParam();
  RecordingView view;
  const StepLine line(view, "  Work\t> > > ", c.style);
  // Before Close, the view holds only the step's text.
  EXPECT_EQ(view.Log(),
            (std::vector<RecordingView::LogEntry>{{"  Work\t> > > ", RecordingView::kPlain}}));
  line.Close(c.ok);
  EXPECT_EQ(view.Log(), (std::vector<RecordingView::LogEntry>{
                            {"  Work\t> > > ", RecordingView::kPlain}, c.verdict}));
}

// Line and Spaced verdicts end with a newline while Inline ones do not, and Spaced puts a space
// before the word. Only the loader style gives OK a colour of its own.
INSTANTIATE_TEST_SUITE_P(
    Styles, StepLineEnds,
    ::testing::Values(LineCase{"LineOk", kVerdictLine, true, {"OK\n", LOG_BLUE}},
                      LineCase{"LineFail", kVerdictLine, false, {"FAIL\n", LOG_RED}},
                      LineCase{"LoaderOk", kVerdictLoader, true, {"OK\n", LOG_MARK_BLUE}},
                      LineCase{"LoaderFail", kVerdictLoader, false, {"FAIL\n", LOG_RED}},
                      LineCase{"InlineOk", kVerdictInline, true, {"OK", LOG_BLUE}},
                      LineCase{"InlineFail", kVerdictInline, false, {"FAIL", LOG_RED}},
                      LineCase{"SpacedOk", kVerdictSpaced, true, {" OK\n", LOG_BLUE}},
                      LineCase{"SpacedFail", kVerdictSpaced, false, {" FAIL\n", LOG_RED}}),
    [](const ::testing::TestParamInfo<LineCase>& p) { return p.param.name; });

TEST(StepLine, AVerdictOfItsOwnIsWrittenAsGiven) {
  RecordingView view;
  const StepLine line(view, "ack> > > ");
  line.CloseWith("Timeout\n", LOG_BLUE);
  // The view records the text under "log" and the given verdict under "log3", as two separate
  // calls with no OK or FAIL added.
  EXPECT_EQ(view.Calls(), (std::vector<std::string>{"log:ack> > > ", "log3:Timeout\n"}));
}

}  // namespace
}  // namespace qnv
