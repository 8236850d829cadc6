#include "platform/code_page.h"

#include <gtest/gtest.h>

namespace qnv::platform {
namespace {

// The names the settings and the command line may give, as Windows' tables
// know them.
TEST(CodePageWin32, NamesReachWindowsTables) {
  for (const char* name : {"CP1252", "cp1252", "WINDOWS-1252", "CP932", "SHIFT_JIS", "CP949",
                           "CP936", "CP950", "ISO-8859-2", "UTF-8", "CP437", "KOI8-R"}) {
    EXPECT_TRUE(IsKnownCodePage(name)) << name;
  }
  // Unknown names, and a code page whose conversions cannot be made exact.
  for (const char* name : {"CP", "CPX", "CP99999", "ISO-8859-99", "UTF-7", "CP65000", "1252"}) {
    EXPECT_FALSE(IsKnownCodePage(name)) << name;
  }
}

TEST(CodePageWin32, ConvertsExactlyOrNotAtAll) {
  struct Case {
    const char* codePage;
    const char* bytes;
    const char* utf8;  // null: the bytes have no exact counterpart
  };
  const Case cases[] = {
      {"CP949", "\xC7\xD1\xB1\xDB", "\xED\x95\x9C\xEA\xB8\x80"},  // Korean
      {"CP932", "\x93\xFA\x96\x7B", "\xE6\x97\xA5\xE6\x9C\xAC"},  // Japanese
      {"ISO-8859-2", "\xB1", "\xC4\x85"},                         // a with ogonek
      {"ISO-8859-1", "\x81", "\xC2\x81"},                         // a control there
      {"CP1252", "\x81", nullptr},                                // no character
      {"CP1252", "\x9D", nullptr},                                //
      {"CP949", "\xC7", nullptr},                                 // cut in half
      {"UTF-8", "\xC3\xA9", "\xC3\xA9"},                          //
      {"UTF-8", "\xC3", nullptr},                                 //
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.codePage) + " " + c.bytes);
    const auto utf8 = CodePageToUtf8(c.bytes, c.codePage);
    if (c.utf8 == nullptr) {
      EXPECT_EQ(utf8, std::nullopt);
      continue;
    }
    EXPECT_EQ(utf8, std::string(c.utf8));
    EXPECT_EQ(Utf8ToCodePage(c.utf8, c.codePage), std::string(c.bytes));
  }
  // Characters a code page lacks are never replaced by look-alikes.
  EXPECT_EQ(Utf8ToCodePage("\xC4\x81", "CP1252"), std::nullopt);      // a with macron, not 'a'
  EXPECT_EQ(Utf8ToCodePage("\xEF\xBC\xA1", "CP1252"), std::nullopt);  // fullwidth A, not 'A'
  EXPECT_EQ(Utf8ToCodePage("\xC2\x81", "CP1252"), std::nullopt);      // a control it lacks
  EXPECT_EQ(Utf8ToCodePage("\xED\x95\x9C", "CP932"), std::nullopt);
  EXPECT_EQ(Utf8ToCodePage("", "CP949"), "");
}

}  // namespace
}  // namespace qnv::platform
