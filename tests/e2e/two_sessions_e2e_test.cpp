#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/jobs_e2e_fixture.h"

namespace qnv::test {
namespace {

// One phone's session: its own context, view and runner, as a second window
// or a second port of a factory station would have.
struct PhoneSession {
  explicit PhoneSession(const std::string& port) {
    AttachOperatorView(ctx, view);
    ctx.settings = &settings;
    ctx.portNameOverride = port;
    ctx.cable = Cable::Uart;  // UART: each session loads and tracks its own driver
    ctx.speedIndex = 2;
  }
  RecordingView view;
  MemorySettingsStore settings;
  JobContext ctx;
  JobRunner runner{ctx.cancel};
};

using TwoSessions = JobsE2e;

// Two phones flashed at the same time from one process, each with a
// different item: every byte lands on its own phone and every log line in
// its own view.
TEST_F(TwoSessions, FlashTwoPhonesAtOnce) {
  SimPhone first;
  SimPhone second;
  ASSERT_TRUE(first.Start());
  ASSERT_TRUE(second.Start());
  PhoneSession a(first.PortPath());
  PhoneSession b(second.PortPath());

  ASSERT_EQ(StartConnect(a.ctx, a.runner), PressResult::Started);
  ASSERT_EQ(StartConnect(b.ctx, b.runner), PressResult::Started);
  a.runner.Wait();
  b.runner.Wait();
  ASSERT_TRUE(a.runner.LastResult().Succeeded());
  ASSERT_TRUE(b.runner.LastResult().Succeeded());
  // Each log names the device its session opened.
  EXPECT_TRUE(a.view.HasLog("\n     Try to open " + first.PortPath() + "\t>", LOG_BLUE));
  EXPECT_TRUE(b.view.HasLog("\n     Try to open " + second.PortPath() + "\t>", LOG_BLUE));

  const auto rsrc1 = Pattern(0x30000 + 123, 31);
  const auto img = Pattern(0x9000, 32);
  a.ctx.paths[ItemKey::Rsrc1] = WriteFile("a.rc1", rsrc1);
  a.ctx.downloadChoice = ItemInfo(ItemKey::Rsrc1).choice;
  b.ctx.paths[ItemKey::ImageSet] = WriteFile("b.img", SectionFile({{0x20000, img}}));
  b.ctx.downloadChoice = ItemInfo(ItemKey::ImageSet).choice;
  ASSERT_EQ(StartDownload(a.ctx, a.runner), PressResult::Started);
  ASSERT_EQ(StartDownload(b.ctx, b.runner), PressResult::Started);
  a.runner.Wait();
  b.runner.Wait();

  EXPECT_TRUE(a.runner.LastResult().Succeeded()) << JobStepName(a.runner.LastResult().failedStep);
  EXPECT_TRUE(b.runner.LastResult().Succeeded()) << JobStepName(b.runner.LastResult().failedStep);
  EXPECT_TRUE(first->ReadNand(ItemInfo(ItemKey::Rsrc1).address,
                              static_cast<uint32_t>(rsrc1.size())) == rsrc1);
  EXPECT_TRUE(second->ReadNor(ItemInfo(ItemKey::ImageSet).address,
                              static_cast<uint32_t>(img.size())) == img);
  // Nothing of one job reached the other phone.
  EXPECT_EQ(first->Log().Count("frame", "FC_NorProgram"), 0u);
  EXPECT_EQ(second->Log().Count("frame", "FC_NandProgram"), 0u);

  // Each session kept its own job state and its own log.
  EXPECT_EQ(a.ctx.downloadItem.load(), ItemInfo(ItemKey::Rsrc1).code);
  EXPECT_EQ(b.ctx.downloadItem.load(), ItemInfo(ItemKey::ImageSet).code);
  EXPECT_EQ(a.ctx.driverState.load(), DRIVER_NAND);
  EXPECT_EQ(b.ctx.driverState.load(), DRIVER_NOR);
  EXPECT_TRUE(a.view.HasLog("\n  * NAND : Rsrc1 Download", LOG_RED));
  EXPECT_FALSE(a.view.HasLog("\n  * NOR : Imgset Download", LOG_RED));
  EXPECT_TRUE(b.view.HasLog("\n  * NOR : Imgset Download", LOG_RED));
  EXPECT_FALSE(b.view.HasLog("\n  * NAND : Rsrc1 Download", LOG_RED));
  // The phone's NAND blocks are larger than the 64 KiB units counted, so
  // only the NOR job ends with every unit done; each view saw its own.
  EXPECT_EQ(b.ctx.progress.unitsDone.load(), b.ctx.progress.unitsTotal.load());
  ASSERT_FALSE(a.view.Blocks().empty());
  ASSERT_FALSE(b.view.Blocks().empty());
  EXPECT_EQ(a.view.Blocks().back().unitsDone, a.ctx.progress.unitsDone.load());
  EXPECT_EQ(a.view.Blocks().back().unitsTotal, a.ctx.progress.unitsTotal.load());
  EXPECT_EQ(b.view.Blocks().back().unitsDone, b.ctx.progress.unitsTotal.load());
}

// Cancel of one session stops its own job only.
TEST_F(TwoSessions, CancelStopsOnlyItsOwnPhone) {
  sim::SimOptions slow;
  slow.programBlockSize = 0x400;  // many small blocks, each with its pauses
  SimPhone first(slow);
  SimPhone second;
  ASSERT_TRUE(first.Start());
  ASSERT_TRUE(second.Start());
  PhoneSession a(first.PortPath());
  PhoneSession b(second.PortPath());
  ASSERT_EQ(StartConnect(a.ctx, a.runner), PressResult::Started);
  ASSERT_EQ(StartConnect(b.ctx, b.runner), PressResult::Started);
  a.runner.Wait();
  b.runner.Wait();

  const auto rsrc1 = Pattern(0x400 * 200, 41);
  const auto rsrc2 = Pattern(0x8000, 42);
  a.ctx.paths[ItemKey::Rsrc1] = WriteFile("a.rc1", rsrc1);
  a.ctx.downloadChoice = ItemInfo(ItemKey::Rsrc1).choice;
  b.ctx.paths[ItemKey::Rsrc2] = WriteFile("b.rc2", rsrc2);
  b.ctx.downloadChoice = ItemInfo(ItemKey::Rsrc2).choice;
  ASSERT_EQ(StartDownload(a.ctx, a.runner), PressResult::Started);
  ASSERT_TRUE(a.view.WaitFor(
      [](const std::vector<std::string>& calls) {
        for (const std::string& call : calls) {
          if (call.find("Download   1024 bytes") != std::string::npos) return true;
        }
        return false;
      },
      60000));
  ASSERT_EQ(StartDownload(b.ctx, b.runner), PressResult::Started);
  CancelJob(a.ctx, a.runner);
  b.runner.Wait();

  EXPECT_EQ(a.runner.LastResult().outcome, JobOutcome::Cancelled);
  EXPECT_TRUE(b.runner.LastResult().Succeeded()) << JobStepName(b.runner.LastResult().failedStep);
  EXPECT_TRUE(second->ReadNand(ItemInfo(ItemKey::Rsrc2).address,
                               static_cast<uint32_t>(rsrc2.size())) == rsrc2);
  EXPECT_FALSE(b.view.HasLog("  CANCELED\n\n  Turn Off the target phone!!!!!\n", LOG_RED));
}

}  // namespace
}  // namespace qnv::test
