/*
 * Checks the file rules behind FileVerdict, which holds a fault and the number of the faulty
 * section. ExamineSectionImage walks header-plus-data sections built by the fixture. Each must lie
 * inside the file and inside a NOR flash that ends at 0x2000000. ExamineItemFile applies each
 * item's own rules: the file exists and is regular, is not empty, stays under a limit or has one
 * exact size, and has a typed start outside the protected blocks that fits the flash.
 * FileFaultText then turns a verdict into the operator's text.
 */
#include "items/item_file_check.h"

#include <gtest/gtest.h>

#include <vector>

#include "link/section_image.h"
#include "tests/jobs/jobs_fixture.h"

namespace qnv::test {
namespace {

// Builds section images with EncodeSectionHeader so the tests follow the header layout the reader
// expects.
class ItemFileCheck : public JobsTest {
 protected:
  // Section images made of (address, length, data bytes present) sections.
  struct Part {
    uint32_t address;
    uint32_t length;
    // Data bytes actually written after the header; fewer than length leaves the section running
    // past the end of the file.
    uint32_t present;
  };
  std::string Sections(const std::vector<Part>& parts, size_t tail = 0) {
    std::vector<uint8_t> bytes;
    for (const Part& part : parts) {
      uint8_t header[SECTION_HEADER_SIZE];
      EncodeSectionHeader({part.address, part.length}, header);
      bytes.insert(bytes.end(), header, header + SECTION_HEADER_SIZE);
      bytes.resize(bytes.size() + part.present, 0x42);
    }
    // Trailing filler bytes after the last section, used to leave a partial header at the end.
    bytes.resize(bytes.size() + tail, 0x11);
    return WriteFile("set.img", bytes);
  }
};

TEST_F(ItemFileCheck, SectionsMustLieInsideTheFileAndTheNorFlash) {
  struct Case {
    const char* what;
    std::vector<Part> parts;
    size_t tail;
    FileFault fault;
    // Sections are counted from 1; 0 means no section is at fault.
    int section;  // the faulty one
  };
  const Case cases[] = {
      {"one section", {{0x20000, 100, 100}}, 0, FileFault::None, 0},
      {"several, the last one empty",
       {{0x20000, 100, 100}, {0x60000, 0, 0}},
       0,
       FileFault::None,
       0},
      {"a partial header ends the file", {{0x20000, 100, 100}}, 7, FileFault::None, 0},
      {"a section up to the flash's end", {{0x1FFFF00, 0x100, 0x100}}, 0, FileFault::None, 0},
      {"no complete header", {}, 7, FileFault::NoSection, 0},
      {"data missing at the end",
       {{0x20000, 100, 100}, {0x60000, 100, 99}},
       0,
       FileFault::SectionBeyondFile,
       2},
      {"one byte past the flash", {{0x1FFFF00, 0x101, 0x101}}, 0, FileFault::SectionBeyondFlash, 1},
      {"an address that wraps 32 bits",
       {{0xFFFFFFF0, 0x20, 0x20}},
       0,
       FileFault::SectionBeyondFlash,
       1},
  };
  for (const Case& c : cases) {
    const FileVerdict verdict = ExamineSectionImage(Sections(c.parts, c.tail));
    EXPECT_EQ(verdict.fault, c.fault) << c.what;
    EXPECT_EQ(verdict.section, c.section) << c.what;
  }
  EXPECT_EQ(ExamineSectionImage(Missing("none.img")).fault, FileFault::Missing);
}

TEST_F(ItemFileCheck, ManyTinySectionsAreReadQuickly) {
  // A zero-filled image is 4 Mi empty sections at address 0: valid, and
  // read through a window rather than two calls per header.
  const FileVerdict verdict =
      ExamineItemFile(ItemInfo(ItemKey::ImageSet), MakeSparseFile("zero.img", 0x1E8FFF8));
  // Only the fault is checked here; a zero-filled image must read as valid sections throughout.
  EXPECT_EQ(verdict.fault, FileFault::None);
}

TEST_F(ItemFileCheck, EachItemsOwnRules) {
  struct Case {
    const char* what;
    ItemKey key;
    std::string path;
    uint32_t typed;
    FileFault fault;
    std::string text;
  };
  // Rsrc2 takes at most 2097151 bytes, so 0x200000 = 2097152 is over. The typed NAND start
  // 0x14FFFFF is shown rounded down to 0x14F0000, and the NOR start 0x1FFFF80 to 0x1FF8000. Calset
  // is read as a section image, so a plain 100-byte file fails as data beyond the file; Rsrc1 is
  // not, so the same kind of file passes.
  const Case cases[] = {
      {"missing", ItemKey::Rsrc1, Missing("r.rc1"), 0, FileFault::Missing, "no such file"},
      {"a folder", ItemKey::Rsrc1, dir_.string(), 0, FileFault::NotRegular, "not a regular file"},
      {"empty", ItemKey::Rsrc2, MakeFile("e.rc2", 0), 0, FileFault::Empty, "the file is empty"},
      {"over the item's limit", ItemKey::Rsrc2, MakeSparseFile("big.rc2", 0x200000), 0,
       FileFault::OverLimit, "2097152 bytes, more than the 2097151 bytes the item takes"},
      {"not the one size", ItemKey::EntireFlash, MakeFile("f.dmp", 10), 0, FileFault::WrongSize,
       "10 bytes; the item takes exactly 44470272 bytes"},
      {"typed start in the protected blocks, rounded", ItemKey::ManualNand, MakeFile("n.img", 10),
       0x14FFFFF, FileFault::StartProtected,
       "the start address 0x14F0000 lies in the protected blocks"},
      {"typed start plus the file past the flash", ItemKey::ManualNor, MakeFile("m.img", 0x8000),
       0x1FFFF80, FileFault::EndsBeyondFlash,
       "0x1FF8000 + 32768 bytes ends beyond the flash (0x1FFFFFF)"},
      {"typed start that fits", ItemKey::ManualNor, MakeFile("m2.img", 0x100), 0x20000,
       FileFault::None, ""},
      {"a section image", ItemKey::Calset, Sections({{0x1F40000, 0x100, 0x100}}), 0,
       FileFault::None, ""},
      {"not a section image", ItemKey::Calset, MakeFile("c.img", 100), 0,
       FileFault::SectionBeyondFile, ""},
      {"NAND items are not section images", ItemKey::Rsrc1, MakeFile("r2.rc1", 100), 0,
       FileFault::None, ""},
  };
  for (const Case& c : cases) {
    const FileVerdict verdict = ExamineItemFile(ItemInfo(c.key), c.path, c.typed);
    EXPECT_EQ(verdict.fault, c.fault) << c.what;
    // The text is compared only for cases that give one.
    if (!c.text.empty()) {
      EXPECT_EQ(FileFaultText(verdict), c.text) << c.what;
    }
  }
}

}  // namespace
}  // namespace qnv::test
