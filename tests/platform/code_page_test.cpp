#include "platform/code_page.h"

#include <gtest/gtest.h>

namespace qnv::platform {
namespace {

TEST(CodePage, ConvertsExactlyOrNotAtAll) {
  EXPECT_EQ(CodePageToUtf8("caf\xE9 \x80", "CP1252"), "caf\xC3\xA9 \xE2\x82\xAC");
  EXPECT_EQ(Utf8ToCodePage("caf\xC3\xA9 \xE2\x82\xAC", "CP1252"), "caf\xE9 \x80");
  EXPECT_EQ(CodePageToUtf8("", "CP1252"), "");
  // A byte without a character, a character outside the code page, and a
  // double-byte character cut in half do not convert.
  EXPECT_EQ(CodePageToUtf8("a\x81", "CP1252"), std::nullopt);
  EXPECT_EQ(Utf8ToCodePage("\xE6\x97\xA5", "CP1252"), std::nullopt);
  EXPECT_EQ(CodePageToUtf8("\x93", "CP932"), std::nullopt);
  EXPECT_EQ(Utf8ToCodePage("\xFF", "CP1252"), std::nullopt);  // not UTF-8
}

TEST(CodePage, KnowsOnlyExactConversions) {
  EXPECT_TRUE(IsKnownCodePage(kDefaultCodePage));
  EXPECT_TRUE(IsKnownCodePage("CP932"));
  EXPECT_FALSE(IsKnownCodePage("NO-SUCH-CODE-PAGE"));
  EXPECT_FALSE(IsKnownCodePage(""));
  // Modifiers would replace or drop what does not convert.
  EXPECT_FALSE(IsKnownCodePage("CP1252//TRANSLIT"));
  EXPECT_EQ(Utf8ToCodePage("\xE6\x97\xA5", "CP1252//IGNORE"), std::nullopt);
}

}  // namespace
}  // namespace qnv::platform
