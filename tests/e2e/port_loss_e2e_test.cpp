// The phone's port goes away in the middle of a job: a pulled cable, a phone
// switched off. The step ends the moment a port call notices, with its
// failure box and a line that says so, and nothing the phone did not
// confirm is reported as written.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "link/result_code.h"
#include "session/port_notices.h"
#include "tests/e2e/jobs_e2e_fixture.h"

namespace qnv::test {
namespace {

using PortLoss = JobsE2e;

size_t Count(const std::vector<std::string>& calls, const std::string& needle) {
  return static_cast<size_t>(std::count_if(calls.begin(), calls.end(), [&](const std::string& c) {
    return c.find(needle) != std::string::npos;
  }));
}

TEST_F(PortLoss, PulledMidTransferTheStepEndsAtOnce) {
  // Many small blocks: at the phone's real timing each takes 50 ms.
  constexpr uint32_t kBlock = 0x400;
  sim::SimOptions options;
  options.cable = sim::Cable::Usb;
  options.usbAppearMs = 300;
  options.programBlockSize = kBlock;
  SimPhone phone(options);
  ASSERT_TRUE(phone.Start());
  ASSERT_TRUE(Connect(phone, true, 2));
  const auto data = Pattern(kBlock * 256, 21);
  ctx_.paths[ItemKey::ImageSet] = WriteFile("set.img", SectionFile({{0x20000, data}}));
  ctx_.downloadChoice = ItemInfo(ItemKey::ImageSet).choice;
  view_.Clear();
  ASSERT_EQ(StartDownload(ctx_, runner_), PressResult::Started);
  ASSERT_TRUE(view_.WaitFor(
      [](const std::vector<std::string>& calls) { return Count(calls, " checksum : ") >= 3; },
      60000));

  // At the phone's real timing the receive that notices would otherwise
  // wait 8 s for an answer.
  platform::SetTimeScale(1.0);
  const std::string gone = "log4:" + PortGoneText(phone.PortPath());
  const auto pulled = std::chrono::steady_clock::now();
  phone->Stop();  // the phone's end of the line closes: the port is gone
  ASSERT_TRUE(view_.WaitFor(
      [&gone](const std::vector<std::string>& calls) {
        return std::find(calls.begin(), calls.end(), gone) != calls.end();
      },
      20000));
  const auto noticed = std::chrono::steady_clock::now() - pulled;
  runner_.Wait();
  platform::SetTimeScale(0.05);
  EXPECT_LT(noticed, std::chrono::milliseconds(1000));

  const JobResult result = runner_.LastResult();
  EXPECT_EQ(result.outcome, JobOutcome::Failed);
  EXPECT_EQ(result.code, RC_COM_PORT_ERROR);
  EXPECT_EQ(view_.CountLog(PortGoneText(phone.PortPath()), LOG_RED), 1u);
  EXPECT_TRUE(view_.HasLog("  Failed", LOG_RED));
  EXPECT_EQ(AppMessages(),
            (std::vector<std::string>{"Error flashing image set : COM port error\n"}));
  EXPECT_FALSE(view_.HasLog("  Completed", LOG_BLUE));
  for (const auto& m : view_.Messages()) EXPECT_NE(m.text, "Download Finished");

  // Every block the log reports as taken is in the phone's flash.
  const size_t confirmed = Count(view_.Calls(), " checksum : ");
  ASSERT_GE(confirmed, 3u);
  ASSERT_LT(confirmed, data.size() / kBlock);
  const auto taken = std::vector<uint8_t>(data.begin(), data.begin() + confirmed * kBlock);
  EXPECT_TRUE(phone->ReadNor(0x20000, static_cast<uint32_t>(taken.size())) == taken);
}

}  // namespace
}  // namespace qnv::test
