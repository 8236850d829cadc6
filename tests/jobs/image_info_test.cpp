#include "jobs/image_info.h"

#include <gtest/gtest.h>

#include "tests/jobs/jobs_fixture.h"

namespace qnv::test {
namespace {

using ImageInfo = JobsTest;

std::vector<uint8_t> ImageSetWithMark(const std::string& text, bool mark) {
  std::vector<uint8_t> bytes(132, 0x11);
  if (mark) {
    bytes.insert(bytes.end(), {0xCC, 0xAE, 0xCE, 0xAA});
  } else {
    bytes.insert(bytes.end(), {0xCC, 0xAE, 0xCE, 0xAB});
  }
  bytes.insert(bytes.end(), text.begin(), text.end());
  return bytes;
}

TEST_F(ImageInfo, BuildInformationOfAnImageSet) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    std::string shown;
  };
  std::vector<uint8_t> withNul = ImageSetWithMark(std::string("BUILD 1.2\0tail", 14), true);
  std::vector<uint8_t> longText = ImageSetWithMark(std::string(300, 'x'), true);
  const Case cases[] = {
      {"text up to the NUL", withNul, "BUILD 1.2"},
      {"text at most 235 bytes", longText, std::string(235, 'x')},
      {"text up to the end of the file", ImageSetWithMark("v7", true), "v7"},
      {"wrong mark", ImageSetWithMark("v7", false), "Invalid imgset file"},
      {"shorter than the mark", std::vector<uint8_t>(135, 0xCC), "Invalid imgset file"},
  };
  for (const Case& c : cases) {
    view_.Clear();
    ctx_.m_strImageFileName = WriteFile("set.img", c.bytes);
    EXPECT_EQ(ShowImageInfo(ctx_, InfoButton::ImageSet), c.shown != "Invalid imgset file")
        << c.what;
    ASSERT_EQ(view_.Messages().size(), 1u) << c.what;
    EXPECT_EQ(view_.Messages()[0], (RecordingView::Message{c.shown, "Build Information", false}))
        << c.what;
  }
}

TEST_F(ImageInfo, SizeAndChecksumOfTheOtherRows) {
  const std::string path = WriteFile("three.bin", {0x01, 0xFF, 0x02});
  const std::pair<InfoButton, const char*> rows[] = {
      {InfoButton::Calset, "Calset Information"},
      {InfoButton::Rsrc1, "Rsrc Information"},
      {InfoButton::Rsrc2, "Rsrc2 Information"},
      {InfoButton::FileSystem, "FactoryFS Information"},
  };
  ctx_.m_strParamDepFileName = ctx_.m_strRscrFileName = ctx_.m_strRscr2FileName =
      ctx_.m_strFactoryFSFileName = path;
  for (const auto& [button, caption] : rows) {
    view_.Clear();
    EXPECT_TRUE(ShowImageInfo(ctx_, button));
    ASSERT_EQ(view_.Messages().size(), 1u) << caption;
    EXPECT_EQ(view_.Messages()[0],
              (RecordingView::Message{"File size : 3 byte\r\nChecksum : 0x102", caption, false}));
  }
}

TEST(SizeAndChecksumTextTest, SizesOfTwoGiBAndMoreAreNotNegative) {
  EXPECT_EQ(SizeAndChecksumText({0x80000003u, 0x1234u}),
            "File size : 2147483651 byte\r\nChecksum : 0x1234");
  EXPECT_EQ(SizeAndChecksumText({0xFFFFFFFFu, 0xFFFFFFFFu}),
            "File size : 4294967295 byte\r\nChecksum : 0xffffffff");
}

TEST_F(ImageInfo, EmptyPathAndOpenFailureMessages) {
  struct Case {
    InfoButton button;
    std::string JobContext::*path;
    const char* notSelected;
    const char* openError;
  };
  const Case cases[] = {
      {InfoButton::ImageSet, &JobContext::m_strImageFileName, "imgset file not selected",
       "Image File open Error"},
      {InfoButton::Calset, &JobContext::m_strParamDepFileName, "Calset file not selected",
       "Calset File open Error"},
      {InfoButton::Rsrc1, &JobContext::m_strRscrFileName, "Rsrc file not selected",
       "Rsrc File open Error"},
      {InfoButton::Rsrc2, &JobContext::m_strRscr2FileName, "Rsrc2 file not selected",
       "Rsrc2 File open Error"},
      {InfoButton::FileSystem, &JobContext::m_strFactoryFSFileName, "FactoryFS file not selected",
       "FactoryFS File open Error"},
  };
  for (const Case& c : cases) {
    view_.Clear();
    ctx_.*(c.path) = "";
    EXPECT_FALSE(ShowImageInfo(ctx_, c.button));
    ctx_.*(c.path) = Missing("gone.bin");
    EXPECT_FALSE(ShowImageInfo(ctx_, c.button));
    EXPECT_EQ(AppMessages(), (std::vector<std::string>{c.notSelected, c.openError}));
    EXPECT_EQ(view_.Messages().size(), 2u);
  }
}

}  // namespace
}  // namespace qnv::test
