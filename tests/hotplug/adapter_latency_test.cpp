// A USB serial adapter on the cable, emulated with its latency timer: the
// tool asks its driver for the low-latency mode when it opens the port, and
// a job over an adapter still at 16 ms warns once how to lower it.
#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <string>

#include "session/port_notices.h"
#include "tests/hotplug/phone_fixture.h"
#include "tools/sample_images.h"

namespace qnv::test {
namespace {

struct AdapterCase {
  const char* name;
  bool takesLowLatency;  // the chip's driver takes ASYNC_LOW_LATENCY (and runs at 1 ms)
  size_t warningsPerJob;
};

void PrintTo(const AdapterCase& c, std::ostream* os) {
  *os << c.name;
}

class AdapterLatency : public BedSession, public ::testing::WithParamInterface<AdapterCase> {
 protected:
  void WriteImages() {
    std::string error;
    ASSERT_TRUE(samples::WriteSamples(bed_->Root() + "/images",
                                      {samples::ImageSetSample(), samples::CalsetSample()}, &error))
        << error;
    ctx_.paths[ItemKey::ImageSet] = bed_->Root() + "/images/imgset.img";
    ctx_.paths[ItemKey::Calset] = bed_->Root() + "/images/calset.img";
  }
};

// START, then the image set and the calibration set in one job (two steps,
// two opens of the port): each job warns at most once.
TEST_P(AdapterLatency, JobsWarnOnceWhileTheAdapterHoldsAnswersBack) {
  const AdapterCase& c = GetParam();
  DeviceBed::UsbSerial adapter = DeviceBed::Ftdi("ttyUSB0", "1-1", "A9XYZ01");
  adapter.takesLowLatency = c.takesLowLatency;
  StartUartPhone(adapter);
  MapCom5("/dev/ttyUSB0");
  WriteImages();
  const std::string warning = SlowAdapterText("/dev/ttyUSB0", 16);

  ASSERT_TRUE(Connect(false).Succeeded()) << view_.LogText();
  EXPECT_EQ(view_.CountLog(warning, LOG_RED), c.warningsPerJob) << view_.LogText();

  view_.Clear();
  ctx_.includeCalsetData = 1;
  ctx_.downloadChoice = CHOICE_ALL_NOR;
  ASSERT_EQ(StartDownload(ctx_, runner_), PressResult::Started);
  runner_.Wait();
  EXPECT_TRUE(runner_.LastResult().Succeeded()) << view_.LogText();
  EXPECT_EQ(view_.CountLog("\n    Open Comport\t\t\t\t> > > ", RecordingView::kPlain), 2u);
  EXPECT_EQ(view_.CountLog(warning, LOG_RED), c.warningsPerJob) << view_.LogText();

  // Every open asked for the low-latency mode, and every close gave the
  // driver its own setting back.
  if (c.takesLowLatency) {
    EXPECT_GE(bed_->LowLatencyOn(), 3);
    EXPECT_EQ(bed_->LowLatencyOff(), bed_->LowLatencyOn());
  } else {
    EXPECT_EQ(bed_->LowLatencyOn(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Drivers, AdapterLatency,
                         ::testing::Values(AdapterCase{"DriverTakesLowLatency", true, 0},
                                           AdapterCase{"DriverRefusesLowLatency", false, 1}),
                         [](const ::testing::TestParamInfo<AdapterCase>& p) {
                           return std::string(p.param.name);
                         });

}  // namespace
}  // namespace qnv::test
