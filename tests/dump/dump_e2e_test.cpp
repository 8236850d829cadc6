// The dump jobs end to end against the simulated phone: preset areas over
// each cable and speed, the whole-flash area with its spare bytes, the
// ".partial" rule of a failed read-back, the NAND partial erase, and the
// verify after a write, passing and failing; the log lines they share with
// the other steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "dump/dump_jobs.h"
#include "platform/text_format.h"
#include "tests/e2e/jobs_e2e_fixture.h"

namespace qnv::test {
namespace {

// The dialogs' answers, given in advance; every question is counted.
class FixedPrompts final : public DumpPrompts {
 public:
  DumpArea area;
  bool areaOk = true;
  std::string path;  // empty: the save dialog is cancelled
  std::string proposed;
  int areaAsked = 0;

  bool AskArea(DumpKind, DumpArea* out) override {
    ++areaAsked;
    *out = area;
    return areaOk;
  }
  bool AskSavePath(const std::string& proposedName, std::string* out) override {
    proposed = proposedName;
    *out = path;
    return !path.empty();
  }
};

std::vector<uint8_t> ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class DumpE2e : public JobsE2e {
 public:
  void SetUp() override {
    JobsE2e::SetUp();
    platform::SetTimeScale(0.01);
  }

  JobResult Dump(DumpKind kind) {
    const PressResult pressed = kind == DumpKind::Nor ? StartNorDump(ctx_, runner_, prompts_)
                                                      : StartNandDump(ctx_, runner_, prompts_);
    if (pressed != PressResult::Started) return JobResult::Refusal();
    runner_.Wait();
    return runner_.LastResult();
  }

  void UsePreset(DumpKind kind, const char* word) {
    const DumpPreset* preset = FindDumpPreset(kind, word);
    ASSERT_NE(preset, nullptr);
    prompts_.area = {ParseHexText(preset->fromText), ParseHexText(preset->toText), false};
  }

  bool ShowedMessage(const std::string& text, const std::string& caption) const {
    for (const auto& m : view_.Messages()) {
      if (m.text == text && m.caption == caption) return true;
    }
    return false;
  }

  FixedPrompts prompts_;
};

struct CableCase {
  const char* name;
  bool usb;
  int speedIndex;
};

class PresetDumps : public DumpE2e, public ::testing::WithParamInterface<CableCase> {};

// NOR "Bootloader" and NAND "Rsrc1" give files equal to the phone's flash,
// under the proposed names, with the completion boxes.
TEST_P(PresetDumps, FilesEqualTheFlashUnderTheProposedNames) {
  const CableCase& c = GetParam();
  sim::SimOptions options;
  options.cable = c.usb ? sim::Cable::Usb : sim::Cable::Uart;
  options.usbAppearMs = 300;
  SimPhone phone(options);
  ASSERT_TRUE(phone.Start());
  phone->WriteNor(0, Pattern(0x10000, 1));
  phone->WriteNand(0, Pattern(0xAC0000, 2));
  ASSERT_TRUE(Connect(phone, c.usb, c.speedIndex)) << view_.LogText();

  struct Expect {
    DumpKind kind;
    const char* preset;
    const char* name;
    uint32_t bytes;
    const char* box;
  };
  const Expect expects[] = {
      {DumpKind::Nor, "bootloader", "nordump0x0_0x10000.dmp", 0x10000, "DUMP complete"},
      {DumpKind::Nand, "rsrc1", "nanddump0x0_0xac0000.dmp", 0xAC0000, "DUMP Complete"},
  };
  for (const Expect& e : expects) {
    SCOPED_TRACE(e.preset);
    view_.Clear();
    UsePreset(e.kind, e.preset);
    prompts_.path = (dir_ / e.name).string();
    ASSERT_TRUE(Dump(e.kind).Succeeded()) << view_.LogText();
    EXPECT_EQ(prompts_.proposed, e.name);
    EXPECT_EQ(view_.FieldText(ViewField::FileName), e.name);
    const auto file = ReadAll(dir_ / e.name);
    const auto flash =
        e.kind == DumpKind::Nor ? phone->ReadNor(0, e.bytes) : phone->ReadNand(0, e.bytes);
    EXPECT_EQ(file.size(), e.bytes);
    EXPECT_TRUE(file == flash);
    EXPECT_FALSE(std::filesystem::exists(dir_ / (std::string(e.name) + ".partial")));
    EXPECT_TRUE(ShowedMessage(e.box, "NOTICE"));
    EXPECT_TRUE(view_.HasLog("  Completed!!!\n", LOG_BLUE));
    EXPECT_EQ(ctx_.driverState.load(), e.kind == DumpKind::Nor ? DRIVER_NOR : DRIVER_NAND);
    // The speed line only when the speed changes; over USB no speed command.
    EXPECT_EQ(view_.HasLog("\n    Set Target Phone BaudRate\t\t> > > ", RecordingView::kPlain),
              !c.usb && c.speedIndex != 0);
    EXPECT_EQ(view_.States().back(), "idle");
  }
}

INSTANTIATE_TEST_SUITE_P(Cables, PresetDumps,
                         ::testing::Values(CableCase{"Uart115K", false, 0},
                                           CableCase{"Uart921K", false, 2},
                                           CableCase{"Usb", true, 2}),
                         [](const auto& param) { return std::string(param.param.name); });

// From the whole-flash address every erase block comes with its spare bytes.
TEST_F(DumpE2e, HvzAreaHoldsDataAndSpareBytes) {
  SimPhone phone;
  ASSERT_TRUE(phone.Start());
  const auto data = Pattern(0x40000, 3);
  phone->WriteNand(0x970000, data);
  ASSERT_TRUE(Connect(phone, false, 2));

  prompts_.area = {0x970000, 0x9AFFFF, false};
  prompts_.path = (dir_ / "hvz_area_dump.dmp").string();
  ASSERT_TRUE(Dump(DumpKind::Nand).Succeeded()) << view_.LogText();
  EXPECT_EQ(prompts_.proposed, "hvz_area_dump.dmp");
  const auto file = ReadAll(dir_ / "hvz_area_dump.dmp");
  std::vector<uint8_t> expected;
  for (uint32_t block = 0; block < 2; ++block) {
    const uint32_t address = 0x970000 + block * 0x20000;
    const auto blockData = phone->ReadNand(address, 0x20000);
    // Spare bytes are kept per erase block (erased ones read 0xFF).
    const auto spare = phone->ReadNandSpare(address / 0x20000 * 4096, 4096);
    expected.insert(expected.end(), blockData.begin(), blockData.end());
    expected.insert(expected.end(), spare.begin(), spare.end());
  }
  EXPECT_EQ(file.size(), 2u * (0x20000 + 4096));
  EXPECT_TRUE(file == expected);
}

// A read-back that fails keeps the blocks before the failure under
// ".partial", leaves an older file under the chosen name alone and shows no
// completion box.
TEST_F(DumpE2e, FailedReadBackKeepsPartialFile) {
  sim::SimOptions options;
  options.faults.failAtBlock = 2;
  SimPhone phone(options);
  ASSERT_TRUE(phone.Start());
  phone->WriteNor(0x20000, Pattern(0x60000, 4));
  ASSERT_TRUE(Connect(phone, false, 0));

  const std::filesystem::path chosen = dir_ / "area.dmp";
  { std::ofstream(chosen) << "older dump"; }
  prompts_.area = {0x20000, 0x7FFFF, false};
  prompts_.path = chosen.string();
  const JobResult result = Dump(DumpKind::Nor);
  EXPECT_EQ(result.outcome, JobOutcome::Failed);
  EXPECT_EQ(result.code, RC_SYNC_ERROR);

  const auto partial = ReadAll(dir_ / "area.dmp.partial");
  EXPECT_TRUE(partial == phone->ReadNor(0x20000, 3 * 0x10000));  // blocks 0..2 arrived
  EXPECT_EQ(ReadAll(chosen),
            std::vector<uint8_t>({'o', 'l', 'd', 'e', 'r', ' ', 'd', 'u', 'm', 'p'}));
  EXPECT_TRUE(view_.HasLog("\r\n\r\n -  Fail!!!!!!!!", LOG_RED));
  EXPECT_TRUE(view_.HasLog(
      "\n    Partial dump kept : " + (dir_ / "area.dmp.partial").string() + " (196608 bytes)\n",
      LOG_RED));
  EXPECT_FALSE(ShowedMessage("DUMP complete", "NOTICE"));
  const auto boxes = AppMessages();
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back(), "Error flashing erase : Synchronization error\n");
}

// A dump that cannot take its chosen name (here a folder is in the way)
// fails like a failed read-back and keeps what it read.
TEST_F(DumpE2e, DumpThatCannotBeStoredFails) {
  SimPhone phone;
  ASSERT_TRUE(phone.Start());
  ASSERT_TRUE(Connect(phone, false, 2));
  const auto blocked = dir_ / "taken.dmp";
  std::filesystem::create_directories(blocked / "inside");
  prompts_.area = {0, 0xFFFF, false};
  prompts_.path = blocked.string();
  const JobResult result = Dump(DumpKind::Nor);
  EXPECT_EQ(result.code, RC_FILE_WRITE_ERROR);
  EXPECT_FALSE(view_.HasLog("  Completed!!!\n", LOG_BLUE));
  EXPECT_FALSE(ShowedMessage("DUMP complete", "NOTICE"));
  EXPECT_EQ(AppMessages().back(), "Error flashing erase : File write error\n");
  EXPECT_EQ(std::filesystem::file_size(dir_ / "taken.dmp.partial"), 0x10000u);
}

// The partial erase erases exactly the whole erase blocks asked for and
// creates no file.
TEST_F(DumpE2e, PartialEraseErasesTheRangeOnly) {
  SimPhone phone;
  ASSERT_TRUE(phone.Start());
  const auto before = Pattern(0x100000, 5);
  phone->WriteNand(0x100000, before);
  ASSERT_TRUE(Connect(phone, false, 2));

  prompts_.area = {0x140000, 0x17FFFF, true};
  prompts_.path = (dir_ / "erase.dmp").string();
  ASSERT_TRUE(Dump(DumpKind::Nand).Succeeded()) << view_.LogText();
  EXPECT_TRUE(view_.HasLog("\n  * NAND Flash partial erase", LOG_RED));
  EXPECT_TRUE(view_.HasLog("\n    Now Partial erase start!!\n", RecordingView::kPlain));
  EXPECT_TRUE(ShowedMessage("DUMP Complete", "NOTICE"));
  EXPECT_TRUE(std::filesystem::is_empty(dir_));

  const auto after = phone->ReadNand(0x100000, 0x100000);
  for (size_t i = 0; i < after.size(); ++i) {
    const bool erased = i >= 0x40000 && i < 0x80000;
    ASSERT_EQ(after[i], erased ? 0xFF : before[i]) << "offset 0x" << std::hex << i;
  }
}

// The log of a dump and of a partial erase from their header on, over the
// cable with a speed change: the lines every step writes (the port's open,
// the speed switch) come out exactly as they do for the download steps. The
// partial erase first makes the running NOR driver give way.
TEST_F(DumpE2e, LogLinesFromTheHeaderOn) {
  using Entry = RecordingView::LogEntry;
  constexpr int kPlain = RecordingView::kPlain;
  const std::string dashes = std::string(95, '-') + "\n";
  struct Case {
    const char* name;
    DumpKind kind;
    DumpArea area;
    const char* header;
    std::vector<Entry> expected;  // from the header on
  };
  const Case cases[] = {
      {"NOR dump",
       DumpKind::Nor,
       {0x10000, 0x1FFFF, false},
       "\n  * NOR Flash DUMP",
       {{"\n  * NOR Flash DUMP", LOG_RED},
        {"\n    Open Comport\t\t\t\t> > > ", kPlain},
        {"OK", LOG_BLUE},
        {"\n    Set Target Phone BaudRate\t\t> > > ", kPlain},
        {"OK", LOG_BLUE},
        {"\n    Now DUMP start!!\n", kPlain},
        {dashes, kPlain},
        {"\n   0x10000 : \t", kPlain},
        {"   Dump   >>>   OK", LOG_BLUE},
        {"\n\n      DUMP", kPlain},
        {"  Completed!!!\n", LOG_BLUE}}},
      {"NAND partial erase",
       DumpKind::Nand,
       {0x40000, 0x5FFFF, true},
       "\n  * NAND Flash partial erase",
       {{"\n  * NAND Flash partial erase", LOG_RED},
        {"\n    Open Comport\t\t\t\t> > > ", kPlain},
        {"OK", LOG_BLUE},
        {"\n    Set Target Phone BaudRate\t\t> > > ", kPlain},
        {"OK", LOG_BLUE},
        {"\n    Now Partial erase start!!\n", kPlain},
        {dashes, kPlain},
        {"\n\n      DUMP", kPlain},
        {"  Completed!!!\n", LOG_BLUE}}},
  };
  SimPhone phone;
  ASSERT_TRUE(phone.Start());
  ASSERT_TRUE(Connect(phone, false, 2));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view_.Clear();
    prompts_.area = c.area;
    prompts_.path = (dir_ / "lines.dmp").string();
    ASSERT_TRUE(Dump(c.kind).Succeeded()) << view_.LogText();
    const std::vector<Entry> log = view_.Log();
    const auto header = std::find(log.begin(), log.end(), Entry{c.header, LOG_RED});
    ASSERT_NE(header, log.end());
    EXPECT_EQ(std::vector<Entry>(header, log.end()), c.expected);
  }
  // The driver change came first: its own open of the port, then the command.
  const std::vector<Entry> log = view_.Log();
  ASSERT_GE(log.size(), 5u);
  EXPECT_EQ(std::vector<Entry>(log.begin(), log.begin() + 5),
            (std::vector<Entry>{{"\n   * Reconnecting (Flash Driver Change)", LOG_RED},
                                {"\n    Open Comport\t\t\t\t> > > ", kPlain},
                                {"OK", LOG_BLUE},
                                {"\n    Now Reconnecting\t\t\t> > > ", kPlain},
                                {"OK", LOG_BLUE}}));
}

// Refusals before anything reaches the phone: nothing is logged, no file.
TEST_F(DumpE2e, RefusedAreasAndCancelledDialogs) {
  ctx_.portNameOverride = "/dev/qnv-no-phone";
  prompts_.path = (dir_ / "x.dmp").string();

  prompts_.area = {0, 0, false};  // OK at once
  EXPECT_EQ(Dump(DumpKind::Nor).outcome, JobOutcome::Refused);
  EXPECT_TRUE(ShowedMessage("Dump range invalid", "Error"));

  view_.Clear();
  prompts_.area = {0, 0x2000000, false};  // passes the dialog's TO bound
  EXPECT_EQ(Dump(DumpKind::Nor).outcome, JobOutcome::Refused);
  EXPECT_TRUE(ShowedMessage("Dump range invalid", "Error"));

  view_.Clear();
  prompts_.area = {0, 0xFFFF, false};
  prompts_.path.clear();
  EXPECT_EQ(Dump(DumpKind::Nand).outcome, JobOutcome::Refused);
  EXPECT_TRUE(ShowedMessage("File select canceled", "Error"));

  view_.Clear();
  prompts_.areaOk = false;
  EXPECT_EQ(Dump(DumpKind::Nand).outcome, JobOutcome::Refused);
  EXPECT_TRUE(view_.Messages().empty());
  EXPECT_EQ(view_.LogText(), "");
  EXPECT_EQ(view_.States().back(), "idle");
  EXPECT_TRUE(std::filesystem::is_empty(dir_));

  // No phone: the job fails before any block arrives and leaves no file.
  view_.Clear();
  prompts_.areaOk = true;
  prompts_.path = (dir_ / "x.dmp").string();
  EXPECT_EQ(Dump(DumpKind::Nor).outcome, JobOutcome::Failed);
  EXPECT_EQ(view_.FieldText(ViewField::FileName), "nordump0x0_0x10000.dmp");
  EXPECT_TRUE(std::filesystem::is_empty(dir_));
}

// Write, read back, compare: for NOR and NAND, plain and with the verify on;
// the flipped-byte fault makes the verify fail at that byte.
struct RoundTripCase {
  const char* name;
  bool nand;
  bool verify;
  int64_t flipAt;  // -1: no fault
};

class RoundTrips : public DumpE2e, public ::testing::WithParamInterface<RoundTripCase> {};

TEST_P(RoundTrips, WrittenImageReadsBackEqual) {
  const RoundTripCase& c = GetParam();
  sim::SimOptions options;
  options.faults.flipAfterWrite = c.flipAt;
  SimPhone phone(options);
  ASSERT_TRUE(phone.Start());
  ASSERT_TRUE(Connect(phone, false, 2));

  const uint32_t address = c.nand ? 0x200000 : 0x100000;
  const auto image = Pattern(70000, 6);
  const std::string path = WriteFile("image.bin", image);
  ctx_.verify = c.verify;
  ctx_.manualStartAddress.store(address);
  if (c.nand) {
    ctx_.paths[ItemKey::ManualNand] = path;
  } else {
    ctx_.paths[ItemKey::ManualNor] = path;
  }
  const JobResult written =
      Download(c.nand ? ItemInfo(ItemKey::ManualNand).choice : ItemInfo(ItemKey::ManualNor).choice);
  if (getenv("QNV_SHOW_LOG") != nullptr) std::cerr << view_.LogText() << "\n";

  const std::string verifyLine = StrPrintf("\n    Verify 0x%X + 70000 bytes\t\t> > > ", address);
  EXPECT_EQ(view_.HasLog(verifyLine, RecordingView::kPlain), c.verify);
  if (c.flipAt >= 0 && c.verify) {
    EXPECT_EQ(written.outcome, JobOutcome::Failed);
    EXPECT_EQ(written.code, RC_VERIFY_MISMATCH);
    EXPECT_TRUE(view_.HasLog(StrPrintf("FAIL : first difference at 0x%X, 1 bytes differ",
                                       address + static_cast<uint32_t>(c.flipAt)),
                             LOG_RED))
        << view_.LogText();
    EXPECT_EQ(AppMessages().back(),
              "Error flashing image set : Verify error: the flash differs from the file\n");
    return;
  }
  ASSERT_TRUE(written.Succeeded()) << view_.LogText();
  if (c.verify) {
    EXPECT_TRUE(view_.HasLog("OK", LOG_BLUE));
  }

  view_.Clear();
  prompts_.area = {address, address + 70000 - 1, false};
  prompts_.path = (dir_ / "back.dmp").string();
  ASSERT_TRUE(Dump(c.nand ? DumpKind::Nand : DumpKind::Nor).Succeeded()) << view_.LogText();
  auto back = ReadAll(dir_ / "back.dmp");
  if (c.flipAt >= 0) back[static_cast<size_t>(c.flipAt)] ^= 0xFF;  // the fault, undone
  EXPECT_TRUE(back == image);
}

INSTANTIATE_TEST_SUITE_P(
    NorAndNand, RoundTrips,
    ::testing::Values(RoundTripCase{"Nor", false, false, -1},
                      RoundTripCase{"Nand", true, false, -1},
                      RoundTripCase{"NorVerified", false, true, -1},
                      RoundTripCase{"NandVerified", true, true, -1},
                      RoundTripCase{"NorFlippedByteFailsVerify", false, true, 0x1234},
                      RoundTripCase{"NandFlippedByteFailsVerify", true, true, 0x10007},
                      RoundTripCase{"FlippedByteUnnoticedWithoutVerify", false, false, 0x1234}),
    [](const auto& param) { return std::string(param.param.name); });

// The whole-flash image is read back with its spare bytes and compared
// with the file as a whole.
TEST_F(DumpE2e, EntireFlashVerifiedWithSpareBytes) {
  SimPhone phone;
  ASSERT_TRUE(phone.Start());
  ASSERT_TRUE(Connect(phone, false, 2));
  ctx_.verify = true;
  ctx_.paths[ItemKey::EntireFlash] = WriteFile("entire.bin", Pattern(ENTIRE_FLASH_FILE_SIZE, 11));
  const JobResult result = Download(ItemInfo(ItemKey::EntireFlash).choice);
  EXPECT_TRUE(result.Succeeded()) << view_.LogText();
  EXPECT_TRUE(
      view_.HasLog("\n    Verify 0x970000 + 43122688 bytes\t\t> > > ", RecordingView::kPlain));
  EXPECT_TRUE(view_.HasLog("OK", LOG_BLUE));
}

// An image set is verified section by section, each at its own address.
TEST_F(DumpE2e, ImageSetVerifiedPerSection) {
  sim::SimOptions options;
  options.faults.flipAfterWrite = 5;  // fires in the first section written
  SimPhone phone(options);
  ASSERT_TRUE(phone.Start());
  ASSERT_TRUE(Connect(phone, false, 0));
  ctx_.verify = true;
  ctx_.paths[ItemKey::ImageSet] =
      WriteFile("set.img", SectionFile({{0x20000, Pattern(3000, 7)}, {0x60000, Pattern(700, 8)}}));
  const JobResult result = Download(ItemInfo(ItemKey::ImageSet).choice);
  EXPECT_EQ(result.code, RC_VERIFY_MISMATCH);
  EXPECT_TRUE(view_.HasLog("\n    Verify 0x20000 + 3000 bytes\t\t> > > ", RecordingView::kPlain));
  EXPECT_TRUE(view_.HasLog("FAIL : first difference at 0x20005, 1 bytes differ", LOG_RED));
  EXPECT_TRUE(view_.HasLog("\n    Verify 0x60000 + 700 bytes\t\t> > > ", RecordingView::kPlain));
  EXPECT_TRUE(view_.HasLog("OK", LOG_BLUE));
}

}  // namespace
}  // namespace qnv::test
