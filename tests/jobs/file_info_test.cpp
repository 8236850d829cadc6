/*
 * Writes small files into the fixture's scratch folder and checks the size, the 32-bit byte-sum
 * checksum and the file name, reading the last two back from the recording view's fields. Two
 * plain tests cover taking the name out of a path and the eight-digit local date.
 */
#include "items/file_info.h"

#include <gtest/gtest.h>

#include "tests/jobs/jobs_fixture.h"

namespace qnv::test {
namespace {

using FileInfo = JobsTest;

TEST_F(FileInfo, SizeChecksumAndNameBoxes) {
  const std::string path = WriteFile("three.bin", {0x01, 0xFF, 0x02});
  EXPECT_EQ(GetImageFileSize(path), 3u);
  ShowFileChecksum(ctx_, path);
  ShowFileName(ctx_, path);
  // The checksum is the plain sum of the bytes: 0x01 + 0xFF + 0x02 = 0x102.
  EXPECT_EQ(view_.FieldText(ViewField::Checksum), "0x102");
  EXPECT_EQ(view_.FieldText(ViewField::FileName), "three.bin");
}

TEST_F(FileInfo, ChecksumWrapsAtThirtyTwoBitsInUpperCase) {
  // 0x1010102 bytes of 0xFF: the sum passes 2^32 and wraps.
  const std::string path = MakeSparseFile("big.bin", 0);
  {
    // Opening without append empties the sparse file, so the file ends at exactly 0x1010102 bytes:
    // sixteen full 1 MiB chunks, then a last chunk of 0x10102 bytes that the min picks.
    std::ofstream out(path, std::ios::binary);
    std::vector<char> chunk(1 << 20, static_cast<char>(0xFF));
    uintmax_t left = 0x1010102;
    while (left > 0) {
      const size_t n = static_cast<size_t>(std::min<uintmax_t>(left, chunk.size()));
      out.write(chunk.data(), static_cast<std::streamsize>(n));
      left -= n;
    }
  }
  const auto sum = ComputeFileSum(path);
  ASSERT_TRUE(sum);
  // 0x1010102 * 0xFF = 0x1000000FE; the cast keeps the low 32 bits, 0xFE, so the box must read
  // "0xFE" in upper case.
  const uint32_t expected = static_cast<uint32_t>(0x1010102ull * 0xFF);
  EXPECT_EQ(sum->sum, expected);
  ShowFileChecksum(ctx_, path);
  char text[32];
  std::snprintf(text, sizeof text, "0x%X", expected);
  EXPECT_EQ(view_.FieldText(ViewField::Checksum), text);
}

TEST_F(FileInfo, UnreadableFileCountsAsEmptyAndKeepsTheChecksumBox) {
  EXPECT_EQ(GetImageFileSize(Missing("none.img")), 0u);
  EXPECT_EQ(GetImageFileSize(""), 0u);
  // An unreadable file makes no call on the view at all, so the Checksum box keeps whatever it
  // held.
  ShowFileChecksum(ctx_, Missing("none.img"));
  EXPECT_TRUE(view_.Calls().empty());
}

TEST(FileNameOf, TakesTheTextAfterTheLastSeparator) {
  EXPECT_EQ(FileNameOf("D:\\work\\out\\QM48XA.img"), "QM48XA.img");
  EXPECT_EQ(FileNameOf("/home/op/images/QM48XA.img"), "QM48XA.img");
  // Both separators count, and the last one of either kind wins.
  EXPECT_EQ(FileNameOf("C:\\mixed/dir\\name.rc1"), "name.rc1");
  EXPECT_EQ(FileNameOf("plain.img"), "plain.img");
}

TEST(DateTextTest, EightDigitsOfTheLocalDate) {
  // The date is read before and after DateText, so a midnight rollover between the reads still
  // passes.
  const platform::LocalDateTime before = platform::LocalNow();
  const std::string text = DateText();
  const platform::LocalDateTime after = platform::LocalNow();
  ASSERT_EQ(text.size(), 8u);
  char expectBefore[16];
  char expectAfter[16];
  std::snprintf(expectBefore, sizeof expectBefore, "%04d%02d%02d", before.year, before.month,
                before.day);
  std::snprintf(expectAfter, sizeof expectAfter, "%04d%02d%02d", after.year, after.month,
                after.day);
  EXPECT_TRUE(text == expectBefore || text == expectAfter) << text;
}

}  // namespace
}  // namespace qnv::test
