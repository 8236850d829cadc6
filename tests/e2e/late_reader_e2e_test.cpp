// A phone that takes the tool's bytes late (behind an adapter that holds
// them a while): the frames written just before a speed change or a close
// still reach it, because the tool lets them leave before it purges.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e/jobs_e2e_fixture.h"

namespace qnv::test {
namespace {

struct LateCase {
  const char* name;
  int speedIndex;
  size_t speedFrames;  // FC_SetBaudRate frames of the two jobs
};

void PrintTo(const LateCase& c, std::ostream* os) {
  *os << c.name;
}

class LatePhone : public JobsE2e, public ::testing::WithParamInterface<LateCase> {};

// A NOR job, then a NAND job: the NAND job changes the driver, so it sends
// the reconnect frame and closes the port at once. Each job announces its
// speed with a frame and changes the port's speed after it (and back at
// the end when the speed is not 115K).
TEST_P(LatePhone, GetsTheSpeedFramesAndTheReconnectFrame) {
  const LateCase& c = GetParam();
  SimPhone phone;
  ASSERT_TRUE(phone.Start());
  ASSERT_TRUE(Connect(phone, false, c.speedIndex));
  // Later than the pause before a speed change (1000 ms) or a close (250
  // ms) at this time scale (0.05), well within the tool's time-outs.
  phone->SetReadDelay(100);

  const auto img = Pattern(0x3000, 61);
  const auto rsrc1 = Pattern(0x2000, 62);
  ctx_.paths[ItemKey::ImageSet] = WriteFile("late.img", SectionFile({{0x20000, img}}));
  ctx_.paths[ItemKey::Rsrc1] = WriteFile("late.rc1", rsrc1);
  const JobResult nor = Download(ItemInfo(ItemKey::ImageSet).choice);
  EXPECT_TRUE(nor.Succeeded()) << JobStepName(nor.failedStep);
  const JobResult nand = Download(ItemInfo(ItemKey::Rsrc1).choice);
  EXPECT_TRUE(nand.Succeeded()) << JobStepName(nand.failedStep);

  EXPECT_TRUE(view_.HasLog("\n   * Reconnecting (Flash Driver Change)", LOG_RED));
  EXPECT_EQ(phone->Log().Count("frame", "FC_Reconnect"), 1u);
  EXPECT_EQ(phone->Log().Count("frame", "FC_SetBaudRate"), c.speedFrames);
  EXPECT_EQ(phone->Log().Count("line", "purged"), 0u);
  EXPECT_TRUE(phone->ReadNor(ItemInfo(ItemKey::ImageSet).address,
                             static_cast<uint32_t>(img.size())) == img);
  EXPECT_TRUE(phone->ReadNand(ItemInfo(ItemKey::Rsrc1).address,
                              static_cast<uint32_t>(rsrc1.size())) == rsrc1);
}

INSTANTIATE_TEST_SUITE_P(Speeds, LatePhone,
                         ::testing::Values(LateCase{"At115K", 0, 2}, LateCase{"At921K", 2, 4}),
                         [](const ::testing::TestParamInfo<LateCase>& p) { return p.param.name; });

}  // namespace
}  // namespace qnv::test
