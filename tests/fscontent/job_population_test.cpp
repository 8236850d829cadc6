// The population's reports as the session's operator view shows them: each
// call arrives as the same call, log texts in the log's plain colour.
#include "fscontent/job_population.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fscontent/population.h"
#include "tests/fscontent/temp_folder.h"
#include "tests/support/recording_view.h"

namespace qnv {
namespace {

using test::RecordingView;

TEST(OperatorViewReport, EachReportIsTheSameCallInTheView) {
  RecordingView view;
  OperatorViewReport adapter(view);
  PopulationReport& report = adapter;
  report.AppendLog("     HVZ Format...\n");
  report.SetProgressPosition(7);
  report.ShowAppMessage("Fail to open bin file!");
  report.AppendLog("OK!\n");
  report.SetProgressPosition(100);

  EXPECT_EQ(view.Calls(),
            (std::vector<std::string>{"log:     HVZ Format...\n", "progress:7",
                                      "app:Fail to open bin file!", "log:OK!\n", "progress:100"}));
  EXPECT_EQ(view.Log(),
            (std::vector<RecordingView::LogEntry>{{"     HVZ Format...\n", RecordingView::kPlain},
                                                  {"OK!\n", RecordingView::kPlain}}));
  ASSERT_EQ(view.Messages().size(), 1u);
  EXPECT_TRUE(view.Messages()[0].appBox);
}

// The local checks through the adapter: the box reaches the view as the
// application's box, nothing else is shown.
TEST(OperatorViewReport, LocalCheckShowsItsBoxInTheView) {
  test::TempFolder dir;
  PopulationSetup setup;
  setup.imagePath = dir / "none.hvz";
  setup.contentListPath = dir.Write("fs.cfg", "HVZVERSION : 0123456789ABCDEF\r\n");
  RecordingView view;
  OperatorViewReport report(view);
  ContentList list;
  EXPECT_FALSE(CheckPopulationFiles(list, setup, report));
  EXPECT_EQ(view.Calls(), std::vector<std::string>{"app:Fail to open " + setup.imagePath});
}

}  // namespace
}  // namespace qnv
