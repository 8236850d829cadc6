/*
 * Runs each download step directly, without a press, against a port that cannot open or a speed
 * index that finds no speed. It then checks the log, messages, window states and results each step
 * leaves. The kSteps table gives every item's flash side, log header, elapsed-line prefix and
 * expected states. RunItem builds a plan from the context's choices and hands that item's write
 * and the plan's options to the NOR or NAND step. Further tests cover the end state inside the
 * NOR+NAND sequence, UART driver loading and the connect-status reactions.
 */
#include <gtest/gtest.h>

#include "items/download_items.h"
#include "presses/operations.h"
#include "steps/nand_download.h"
#include "steps/nor_download.h"
#include "tests/jobs/jobs_fixture.h"

namespace qnv::test {
namespace {

// The step frame where no phone is needed: the speed list and a port that
// cannot open.
class DownloadStepFrame : public JobsTest {
 protected:
  void SetUp() override {
    JobsTest::SetUp();
    // With USB the step opens this port name. The UART test sets its own.
    ctx_.portNameOverride = Missing("no-such-port");
    ctx_.linkMode = LINK_USB;
  }
};

struct StepCase {
  const char* what;
  bool nand;
  ItemKey item;
  const char* header;
  const char* elapsedPrefix;
  std::vector<std::string> states;  // after a port failure
};

// NOR elapsed lines start with two spaces and NAND elapsed lines with one, which the prefix check
// depends on.
const StepCase kSteps[] = {
    {"image set",
     false,
     ItemKey::ImageSet,
     "\n  * NOR : Imgset Download",
     "  ( Elapsed Time : ",
     {"busy", "idle"}},
    {"calibration set",
     false,
     ItemKey::Calset,
     "\n  * NOR : Calset Download",
     "  ( Elapsed Time : ",
     {"busy", "idle"}},
    {"manual NOR",
     false,
     ItemKey::ManualNor,
     "\n  * NOR : Manual Download",
     "  ( Elapsed Time : ",
     {"busy", "idle"}},
    // Rsrc1 and the file system always return the window to idle, then the
    // common end does it again.
    {"Rsrc1",
     true,
     ItemKey::Rsrc1,
     "\n  * NAND : Rsrc1 Download",
     " ( Elapsed Time : ",
     {"busy", "idle", "idle"}},
    {"Rsrc2",
     true,
     ItemKey::Rsrc2,
     "\n  * NAND : Rsrc2 Download",
     " ( Elapsed Time : ",
     {"busy", "idle"}},
    {"file system",
     true,
     ItemKey::FileSystem,
     "\n  * NAND : HVZ Format & Download",
     " ( Elapsed Time : ",
     {"busy", "idle", "idle"}},
    {"entire flash",
     true,
     ItemKey::EntireFlash,
     "\n  * NAND : Entire Flash Download",
     " ( Elapsed Time : ",
     {"busy", "idle"}},
    {"manual NAND",
     true,
     ItemKey::ManualNand,
     "\n  * NAND : Manual Download",
     " ( Elapsed Time : ",
     {"busy", "idle"}},
};

// The item's step with the plan the session's choices give.
JobResult RunItem(JobContext& ctx, bool nand, ItemKey key, SequenceRole role) {
  // The plan comes from the context's choices rather than a press, so no file checks run before
  // the step.
  const DownloadPlan plan = PlanFromChoices(ctx);
  return nand ? RunNandDownload(ctx, plan.Write(key), plan.options, role)
              : RunNorDownload(ctx, plan.Write(key), plan.options, role);
}

JobResult RunStep(JobContext& ctx, const StepCase& c) {
  // Alone tells the step it runs outside a whole-phone sequence.
  return RunItem(ctx, c.nand, c.item, SequenceRole::Alone);
}

TEST_F(DownloadStepFrame, MissingSpeedShowsBaudRateErrorAfterTheHeaderOnly) {
  // With speedIndex 3 each step is expected to stop right after its header with RC_INVALID_VALUE
  // and a BaudRate Error message.
  ctx_.speedIndex = 3;
  for (const StepCase& c : kSteps) {
    view_.Clear();
    ctx_.progress.totalElapsedSeconds = 1.5;
    const JobResult result = RunStep(ctx_, c);
    EXPECT_EQ(result.outcome, JobOutcome::Failed) << c.what;
    EXPECT_EQ(result.code, RC_INVALID_VALUE) << c.what;
    EXPECT_EQ(view_.Log(), (std::vector<RecordingView::LogEntry>{{c.header, LOG_RED}})) << c.what;
    EXPECT_EQ(AppMessages(), (std::vector<std::string>{"BaudRate Error"})) << c.what;
    EXPECT_EQ(view_.States(), (std::vector<std::string>{"busy", "idle"})) << c.what;
    // The failed step leaves the 1.5 seconds set above untouched.
    EXPECT_EQ(ctx_.progress.totalElapsedSeconds.load(), 1.5) << c.what;
  }
}

TEST_F(DownloadStepFrame, PortThatWillNotOpenEndsWithFailAndTheElapsedLine) {
  for (const StepCase& c : kSteps) {
    view_.Clear();
    const JobResult result = RunStep(ctx_, c);
    EXPECT_EQ(result.outcome, JobOutcome::Failed) << c.what;
    EXPECT_EQ(result.failedStep, ItemInfo(c.item).step) << c.what;
    EXPECT_EQ(result.code, RC_COM_PORT_ERROR) << c.what;
    const auto log = view_.Log();
    // The entries are the header, the Open Comport line, FAIL and the elapsed line, in that order.
    ASSERT_EQ(log.size(), 4u) << c.what;
    EXPECT_EQ(log[0], (RecordingView::LogEntry{c.header, LOG_RED}));
    EXPECT_EQ(log[1],
              (RecordingView::LogEntry{"\n    Open Comport\t\t\t\t> > > ", RecordingView::kPlain}));
    EXPECT_EQ(log[2], (RecordingView::LogEntry{"FAIL", LOG_RED}));
    EXPECT_EQ(log[3].colour, LOG_RED);
    // rfind at position 0 is a starts-with test on the elapsed prefix.
    EXPECT_EQ(log[3].text.rfind(c.elapsedPrefix, 0), 0u) << log[3].text;
    EXPECT_EQ(log[3].text.substr(log[3].text.size() - 3), "s)\n");
    EXPECT_TRUE(view_.Messages().empty()) << c.what;
    EXPECT_EQ(view_.States(), c.states) << c.what;
  }
}

TEST_F(DownloadStepFrame, NorPlusNandChoiceEndsIdleWhenTheStepFails) {
  ctx_.downloadChoice = CHOICE_ALL_NOR_NAND;
  // Inside the NOR+NAND sequence a failing image-set step must still leave the window idle.
  EXPECT_FALSE(RunItem(ctx_, false, ItemKey::ImageSet, SequenceRole::InSequence).Succeeded());
  EXPECT_EQ(view_.States().back(), "idle");
}

TEST_F(DownloadStepFrame, UartLoadsTheDriverOnlyWhenTheOtherOrNoneRuns) {
  struct Case {
    bool nand;
    uint8_t running;
    bool loads;
  };
  // A UART step loads its driver unless that same driver is already running: NOR loads for none or
  // NAND, and NAND loads for none or NOR.
  const Case cases[] = {
      {false, DRIVER_NONE, true}, {false, DRIVER_NAND, true}, {false, DRIVER_NOR, false},
      {true, DRIVER_NONE, true},  {true, DRIVER_NOR, true},   {true, DRIVER_NAND, false},
  };
  ctx_.linkMode = LINK_UART;
  // UART steps take the port from connectionLink, so pointing it at a missing name makes any
  // driver load fail.
  ctx_.connectionLink.portName = Missing("no-such-port");
  for (const Case& c : cases) {
    view_.Clear();
    ctx_.driverState = c.running;
    const JobResult result =
        RunItem(ctx_, c.nand, c.nand ? ItemKey::Rsrc2 : ItemKey::Calset, SequenceRole::Alone);
    EXPECT_EQ(result.outcome, JobOutcome::Failed);
    const auto log = view_.Log();
    ASSERT_FALSE(log.empty());
    const char* header = c.nand ? "\n  * NAND : Rsrc2 Download" : "\n  * NOR : Calset Download";
    // A driver load that fails ends the step before its header.
    EXPECT_EQ(log[0].text == header, !c.loads)
        << "nand " << c.nand << " running " << int(c.running);
    EXPECT_EQ(view_.HasLog(header, LOG_RED), !c.loads);
    EXPECT_EQ(ctx_.driverState.load(), c.running);  // a failed load changes nothing
    EXPECT_EQ(view_.States().back(), "idle");
  }
}

TEST_F(DownloadStepFrame, ConnectStatusReactions) {
  struct Case {
    int status;
    std::vector<std::string> calls;
  };
  // Status 0 logs Available and returns to idle. 1, 2 and -1 to -3 show a failure and mark the
  // link disconnected. -4 shows its failure without a state change, and 7 produces no call.
  const Case cases[] = {
      {0, {"log3:Available\n\n", "state:idle"}},
      {1, {"msg[Failure]:Timeout : No Response at the target phone", "state:disconnected"}},
      {2, {"msg[Failure]:Wrong BaudRate", "state:disconnected"}},
      {-1, {"msg[Failure]:Comm Error", "state:disconnected"}},
      {-2, {"msg[Failure]:Received Wrong Char from MS", "state:disconnected"}},
      {-3, {"msg[Failure]:Invalid Env", "state:disconnected"}},
      {-4, {"msg[Failure]:USB not detected"}},
      {7, {}},
  };
  for (const Case& c : cases) {
    view_.Clear();
    ShowConnectStatus(ctx_, c.status);
    EXPECT_EQ(view_.Calls(), c.calls) << "status " << c.status;
  }
}

}  // namespace
}  // namespace qnv::test
