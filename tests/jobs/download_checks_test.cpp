/*
 * Drives the DOWNLOAD press through its pre-start checks with the port name pointed at a missing
 * file, so a press that passes starts a job that fails when it opens the port. Each test sets the
 * shared context's choice, item paths and manual start address, then calls Press, which starts the
 * download and waits for the runner. It then compares the returned PressResult, the app messages,
 * the view's busy/idle states, the download counter and ctx_.downloadItem. One table test covers
 * size and presence limits per item, another covers manual start-address rounding through
 * PlanDownload and a press, and two more cover the port guard and the elapsed-time reset.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "items/download_items.h"
#include "link/section_image.h"
#include "presses/operations.h"
#include "tests/jobs/jobs_fixture.h"

namespace qnv::test {
namespace {

// DOWNLOAD presses against a port that cannot open: a press that passes its
// checks starts the item's job, which stops at "Open Comport".
class DownloadChecks : public JobsTest {
 protected:
  // The base setup runs first so ctx_ is ready. Item 99 is the value a refused press leaves
  // untouched, and the tests compare against it.
  void SetUp() override {
    JobsTest::SetUp();
    // A port name from Missing is expected not to open, so a started job stops at the port and
    // needs no phone.
    ctx_.portNameOverride = Missing("no-such-port");
    ctx_.linkMode = LINK_USB;
    ctx_.downloadItem = 99;
  }
  PressResult Press() {
    const PressResult pressed = StartDownload(ctx_, runner_);
    // Waiting for the runner here makes the job's log, result and counter final before the caller
    // checks them.
    runner_.Wait();
    return pressed;
  }
  // Base-class members are built first, so ctx_ exists when the runner takes its cancel flag.
  JobRunner runner_{ctx_.cancel};
};

class DownloadCheckTable : public DownloadChecks {
 public:
  // These wrappers expose the fixture's protected file helpers to the table's setup lambdas, which
  // receive the fixture by reference.
  std::string File(const std::string& name, size_t size) { return MakeFile(name, size); }
  std::string Sparse(const std::string& name, uintmax_t size) { return MakeSparseFile(name, size); }
  std::string Absent(const std::string& name) { return Missing(name); }
  // A section image of one section of `length` bytes at `address`.
  std::string OneSection(const std::string& name, uint32_t address, uint32_t length) {
    // Every byte starts as 0x42 and the header is encoded over the first SECTION_HEADER_SIZE
    // bytes, so the file holds one header followed by exactly `length` body bytes.
    std::vector<uint8_t> bytes(SECTION_HEADER_SIZE + length, 0x42);
    EncodeSectionHeader({address, length}, bytes.data());
    return WriteFile(name, bytes);
  }
};

TEST_F(DownloadCheckTable, EachRowChecksItsFilesInOrder) {
  // Builds a setup step that makes a real file of the given size when the row runs, not when the
  // table is built.
  auto file = [](const char* name, size_t size) {
    return [=](DownloadCheckTable& t) { return t.File(name, size); };
  };
  using Setup = std::function<void(DownloadCheckTable&, JobContext&)>;
  // what labels failures. item is 99 for a refused press, otherwise the code the started item
  // writes to downloadItem. messages are expected only on refusal.
  struct Case {
    const char* what;
    int choice;
    Setup setup;
    std::vector<std::string> messages;
    uint8_t item;
  };
  // Each pair of rows brackets a limit: rsrc1 passes at 100 bytes and fails at 0x900000, rsrc2
  // passes at 0x1FFFFF and fails at 0x200000, imgset at 0x1E8FFFF and 0x1E90000, calset at 0x1FFFF
  // and 0x20000. The entire flash passes only at exactly ENTIRE_FLASH_FILE_SIZE, and one byte
  // either way is refused.
  const Case cases[] = {
      {"nothing chosen", CHOICE_NONE, [](auto&, auto&) {}, {"Please select download item"}, 99},
      {"rsrc1 missing",
       ItemInfo(ItemKey::Rsrc1).choice,
       [](auto& t, auto& c) { c.paths[ItemKey::Rsrc1] = t.Absent("r.rc1"); },
       {"Check the file location"},
       99},
      {"rsrc1 too big",
       ItemInfo(ItemKey::Rsrc1).choice,
       [](auto& t, auto& c) { c.paths[ItemKey::Rsrc1] = t.Sparse("r.rc1", 0x900000); },
       {"File size error"},
       99},
      {"rsrc1 fits",
       ItemInfo(ItemKey::Rsrc1).choice,
       [&](auto& t, auto& c) { c.paths[ItemKey::Rsrc1] = file("r.rc1", 100)(t); },
       {},
       ItemInfo(ItemKey::Rsrc1).code},
      {"rsrc2 too big",
       ItemInfo(ItemKey::Rsrc2).choice,
       [](auto& t, auto& c) { c.paths[ItemKey::Rsrc2] = t.Sparse("r.rc2", 0x200000); },
       {"File size error"},
       99},
      {"rsrc2 fits",
       ItemInfo(ItemKey::Rsrc2).choice,
       [](auto& t, auto& c) { c.paths[ItemKey::Rsrc2] = t.Sparse("r.rc2", 0x1FFFFF); },
       {},
       ItemInfo(ItemKey::Rsrc2).code},
      {"imgset missing",
       ItemInfo(ItemKey::ImageSet).choice,
       [](auto& t, auto& c) { c.paths[ItemKey::ImageSet] = t.Absent("i.img"); },
       {"Check the file location", "Verify a path of W381_imgset file"},
       99},
      {"imgset too big",
       ItemInfo(ItemKey::ImageSet).choice,
       [](auto& t, auto& c) { c.paths[ItemKey::ImageSet] = t.Sparse("i.img", 0x1E90000); },
       {"File size error"},
       99},
      {"imgset largest",
       ItemInfo(ItemKey::ImageSet).choice,
       [](auto& t, auto& c) { c.paths[ItemKey::ImageSet] = t.Sparse("i.img", 0x1E8FFFF); },
       {},
       ItemInfo(ItemKey::ImageSet).code},
      {"imgset that is no section image",
       ItemInfo(ItemKey::ImageSet).choice,
       [](auto& t, auto& c) { c.paths[ItemKey::ImageSet] = t.File("i.img", 100); },
       {"i.img: not a section image: section 1 at 0x160F0801 (841688093 bytes) runs past the "
        "end of the file"},
       99},
      {"calset section beyond the NOR flash",
       ItemInfo(ItemKey::Calset).choice,
       [](auto& t, auto& c) {
         // The section starts at 0x1FF8000 and is 0x10000 long, so it would end at 0x2008000, past
         // the 0x2000000 end the expected message names.
         c.paths[ItemKey::Calset] = t.OneSection("c.img", 0x1FF8000, 0x10000);
       },
       {"c.img: section 1 at 0x1FF8000 (65536 bytes) ends beyond the NOR flash (0x2000000)"},
       99},
      {"calset missing",
       ItemInfo(ItemKey::Calset).choice,
       [](auto& t, auto& c) {
         c.paths[ItemKey::Calset] = "";
         (void)t;
       },
       {"Check the file location", "Verify a path of W381_calset file"},
       99},
      {"calset too big",
       ItemInfo(ItemKey::Calset).choice,
       [](auto& t, auto& c) { c.paths[ItemKey::Calset] = t.Sparse("c.img", 0x20000); },
       {"File size error"},
       99},
      {"calset largest",
       ItemInfo(ItemKey::Calset).choice,
       [](auto& t, auto& c) { c.paths[ItemKey::Calset] = t.Sparse("c.img", 0x1FFFF); },
       {},
       ItemInfo(ItemKey::Calset).code},
      {"entire flash missing",
       ItemInfo(ItemKey::EntireFlash).choice,
       [](auto& t, auto& c) { c.paths[ItemKey::EntireFlash] = t.Absent("f.dmp"); },
       {"Check the file location"},
       99},
      {"entire flash one short",
       ItemInfo(ItemKey::EntireFlash).choice,
       [](auto& t, auto& c) {
         c.paths[ItemKey::EntireFlash] = t.Sparse("f.dmp", ENTIRE_FLASH_FILE_SIZE - 1);
       },
       {"File size error"},
       99},
      {"entire flash one long",
       ItemInfo(ItemKey::EntireFlash).choice,
       [](auto& t, auto& c) {
         c.paths[ItemKey::EntireFlash] = t.Sparse("f.dmp", ENTIRE_FLASH_FILE_SIZE + 1);
       },
       {"File size error"},
       99},
      {"entire flash exact",
       ItemInfo(ItemKey::EntireFlash).choice,
       [](auto& t, auto& c) {
         c.paths[ItemKey::EntireFlash] = t.Sparse("f.dmp", ENTIRE_FLASH_FILE_SIZE);
       },
       {},
       ItemInfo(ItemKey::EntireFlash).code},
  };
  // Rows share one fixture, so each resets the view and the item and measures the counter against
  // its own snapshot.
  for (const Case& c : cases) {
    view_.Clear();
    ctx_.downloadItem = 99;
    const int counted = ctx_.downloadCount;
    ctx_.downloadChoice = c.choice;
    // The row's setup runs after the choice is set and may replace any path.
    c.setup(*this, ctx_);
    const PressResult pressed = Press();
    const auto messages = AppMessages();
    EXPECT_EQ(pressed, c.item == 99 ? PressResult::Refused : PressResult::Started) << c.what;
    if (c.item == 99) {
      EXPECT_EQ(messages, c.messages) << c.what;
      // On a refusal the window goes busy and back to idle, and the counter stays as it was.
      EXPECT_EQ(view_.States(), (std::vector<std::string>{"busy", "idle"})) << c.what;
      EXPECT_EQ(ctx_.downloadCount, counted) << c.what;
    } else {
      EXPECT_TRUE(messages.empty()) << c.what << ": " << (messages.empty() ? "" : messages[0]);
      // A started job counts once, and the view's count field shows the new total.
      EXPECT_EQ(ctx_.downloadCount, counted + 1) << c.what;
      EXPECT_EQ(view_.FieldText(ViewField::DownloadCount), std::to_string(counted + 1)) << c.what;
      EXPECT_TRUE(view_.HasLog("FAIL", LOG_RED)) << c.what;  // the job ran up to the port
      const JobResult result = runner_.LastResult();
      EXPECT_EQ(result.outcome, JobOutcome::Failed) << c.what;
      // The port error code confirms the job got past every file check and failed only at the
      // port.
      EXPECT_EQ(result.code, RC_COM_PORT_ERROR) << c.what;
      EXPECT_NE(result.failedStep, JobStep::None) << c.what;
    }
    EXPECT_EQ(ctx_.downloadItem.load(), c.item) << c.what;
  }
  // After all rows the stored settings value matches the in-memory counter, so each counted press
  // is written back.
  EXPECT_EQ(settings_.GetInt(kSettingsSection, "m_nDownloadNum", -1), ctx_.downloadCount);
}

TEST_F(DownloadCheckTable, ManualRowsRoundTheStartAddressAndCheckTheEnd) {
  struct Case {
    const char* what;
    int choice;
    uint32_t typed;
    uint32_t size;
    uint32_t rounded;
    std::vector<std::string> messages;  // the refusal, or empty when it passes
  };
  // Rows give the typed address, the file size and the expected rounded start: 0x123456 rounds
  // down to 0x120000 in a main block, and 0x1FE9000 to 0x1FE8000 in a parameter block. A NOR image
  // may end at 0x1FFFFFF (0x1FF8000 + 0x7FFF) but not reach 0x2000000. 0xFFFE0000 + 0x20000 wraps
  // past 32 bits and is still refused. NAND may reach 0x2000000 (0x1FF0000 + 0x10000) but not one
  // byte more, and 0x14E1234 is refused because its rounded 0x14E0000 lands in the protect area.
  const Case cases[] = {
      {"NOR inside a main block",
       ItemInfo(ItemKey::ManualNor).choice,
       0x123456,
       0x100,
       0x120000,
       {}},
      {"NOR inside a parameter block",
       ItemInfo(ItemKey::ManualNor).choice,
       0x1FE9000,
       0x100,
       0x1FE8000,
       {}},
      {"NOR ending at the last byte",
       ItemInfo(ItemKey::ManualNor).choice,
       0x1FF8000,
       0x7FFF,
       0x1FF8000,
       {}},
      {"NOR ending at the flash end",
       ItemInfo(ItemKey::ManualNor).choice,
       0x1FF8000,
       0x8000,
       0x1FF8000,
       {"Image file size too big"}},
      {"NOR address beyond 32-bit wrap",
       ItemInfo(ItemKey::ManualNor).choice,
       0xFFFE0000,
       0x20000,
       0xFFFE0000,
       {"Image file size too big"}},
      {"NAND rounded into the protect area",
       ItemInfo(ItemKey::ManualNand).choice,
       0x14E1234,
       0x100,
       0x14E0000,
       {"start address -> PROTECT AREA\r\nCheck the start adress!!!!"}},
      {"NAND just past the protect area",
       ItemInfo(ItemKey::ManualNand).choice,
       0x1500000,
       0x100,
       0x1500000,
       {}},
      {"NAND ending at the flash end",
       ItemInfo(ItemKey::ManualNand).choice,
       0x1FF0000,
       0x10000,
       0x1FF0000,
       {}},
      {"NAND one byte too far",
       ItemInfo(ItemKey::ManualNand).choice,
       0x1FF0000,
       0x10001,
       0x1FF0000,
       {"Image file size too big"}},
  };
  // Made once, for the empty-file checks after the table loop.
  const std::string empty = MakeFile("empty.img", 0);
  for (const Case& c : cases) {
    const std::string path = MakeFile("manual.img", c.size);
    view_.Clear();
    ctx_.downloadItem = 99;
    ctx_.downloadChoice = c.choice;
    // Both manual paths point at the same file, so whichever item the choice selects finds it.
    ctx_.paths[ItemKey::ManualNor] = ctx_.paths[ItemKey::ManualNand] = path;
    ctx_.manualStartAddress = c.typed;
    // The plan carries the rounded address; the operator's typed one stays.
    const std::optional<DownloadPlan> plan = PlanDownload(ctx_);
    // A plan exists exactly when the row expects no refusal.
    EXPECT_EQ(plan.has_value(), c.messages.empty()) << c.what;
    if (plan) {
      EXPECT_EQ(plan->typedAddress, c.rounded) << c.what;
      EXPECT_EQ(
          plan->Write(plan->flash == Flash::Nor ? ItemKey::ManualNor : ItemKey::ManualNand).address,
          c.rounded)
          << c.what;
      // Only the chosen manual item carries a size, so the sum of both equals the file size.
      EXPECT_EQ(plan->sizes[ItemKey::ManualNor] + plan->sizes[ItemKey::ManualNand], c.size)
          << c.what;
    }
    EXPECT_EQ(ctx_.manualStartAddress.load(), c.typed) << c.what;
    // Cleared again so only the press's messages are compared.
    view_.Clear();
    (void)Press();  // the messages and the item tell
    if (c.messages.empty()) {
      char ok[96];
      // The success message carries the rounded address in lowercase hex, e.g. 0x120000 for the
      // first row.
      std::snprintf(ok, sizeof ok, "Start Address check OK!!\r\nCheck start block Address : 0x%x",
                    c.rounded);
      EXPECT_EQ(AppMessages(), (std::vector<std::string>{ok})) << c.what;
      EXPECT_EQ(ctx_.downloadItem.load(), c.choice == ItemInfo(ItemKey::ManualNor).choice
                                              ? ItemInfo(ItemKey::ManualNor).code
                                              : ItemInfo(ItemKey::ManualNand).code);
    } else {
      EXPECT_EQ(AppMessages(), c.messages) << c.what;
      EXPECT_EQ(ctx_.downloadItem.load(), 99) << c.what;
    }
  }
  // An empty file is refused before the address matters.
  for (int choice : {ItemInfo(ItemKey::ManualNor).choice, ItemInfo(ItemKey::ManualNand).choice}) {
    view_.Clear();
    ctx_.downloadChoice = choice;
    ctx_.paths[ItemKey::ManualNor] = ctx_.paths[ItemKey::ManualNand] = empty;
    // 0x14E0000 alone would be refused as protect area, so the file-location message shows the
    // empty file is checked first.
    ctx_.manualStartAddress = 0x14E0000;
    EXPECT_EQ(Press(), PressResult::Refused);
    EXPECT_EQ(AppMessages(), (std::vector<std::string>{"Check the file location"}));
  }
}

TEST_F(DownloadChecks, PortGuardRefusesAnUnsetPortAndGivesTheWindowBack) {
  // Clearing the override and setting the index to -1 leaves no port to use.
  ctx_.portNameOverride.clear();
  ctx_.comPortIndex = -1;
  ctx_.downloadChoice = ItemInfo(ItemKey::Rsrc1).choice;
  ctx_.paths[ItemKey::Rsrc1] = MakeFile("r.rc1", 10);
  // The Rsrc1 file passes its checks, so the refusal comes only from the port guard.
  EXPECT_EQ(Press(), PressResult::Refused);
  EXPECT_EQ(AppMessages(), (std::vector<std::string>{"Select a COM port.\r\nTry again!!"}));
  EXPECT_EQ(view_.States(), (std::vector<std::string>{"busy", "idle"}));
  EXPECT_EQ(ctx_.downloadCount, 1);  // a press stopped by the guard still counts
  EXPECT_EQ(ctx_.downloadItem.load(), 99);
  EXPECT_FALSE(runner_.IsRunning());
}

TEST_F(DownloadChecks, ElapsedTotalStartsAtZeroOnEveryPress) {
  // A leftover total from an earlier run must be zeroed even when the press is refused at once for
  // having no item chosen.
  ctx_.progress.totalElapsedSeconds = 99.0;
  ctx_.downloadChoice = CHOICE_NONE;
  EXPECT_EQ(Press(), PressResult::Refused);
  EXPECT_EQ(ctx_.progress.totalElapsedSeconds.load(), 0.0);
}

}  // namespace
}  // namespace qnv::test
