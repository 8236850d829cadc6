/*
 * Pins each ResultCode to its number and exact message text. It also checks that every number from
 * RC_INVALID_ARGUMENT to RC_VERIFY_MISMATCH has a distinct text of its own, and that numbers
 * outside the named set fall back to one shared text.
 */
#include "link/result_code.h"

#include <gtest/gtest.h>

#include <string>

namespace qnv {
namespace {

// The numbers reach exit statuses, logs and the phone's answers: they stay.
TEST(ResultCodeText, GivesEachCodeItsNumberAndMessage) {
  // Each row pairs a code with the number it must keep and the text it must give.
  const struct {
    ResultCode code;
    int number;
    const char* text;
  } cases[] = {
      {RC_OK, 0, "OK"},
      {RC_ERROR, 1, "Error"},
      {RC_INVALID_ARGUMENT, 103, "Invalid argument"},
      {RC_FILE_OPEN_ERROR, 104, "File open error"},
      {RC_INTERNAL_ERROR, 108, "Internal error"},
      {RC_WRONG_PARAMETER_COUNT, 111, "Wrong number of parameters"},
      {RC_INVALID_VALUE, 112, "Invalid value"},
      {RC_COM_PORT_ERROR, 113, "COM port error"},
      {RC_SYNC_ERROR, 114, "Synchronization error"},
      {RC_NO_RESPONSE, 115, "No respone at the target phone"},
      {RC_INVALID_IMAGE_ADDRESS, 116, "Invalid image address"},
      {RC_INVALID_IMEI, 117, "Invalid IMEI - must be 14 digits"},
      {RC_INVALID_MCC_MNC, 118, "Invalid MCC/MNC"},
      {RC_SL_LENGTH, 131, "Secure loader command or response length error"},
      {RC_SL_FILE_OPEN, 132, "Secure loader file open error"},
      {RC_VERIFY_MISMATCH, 133, "Verify error: the flash differs from the file"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ResultCodeNumber(c.code), c.number) << c.text;
    EXPECT_EQ(std::string(ResultCodeText(c.code)), c.text) << "code " << c.number;
  }
}

TEST(ResultCodeText, EveryCodeInTheRangeHasItsOwnText) {
  // 103..133 are all named; no two share a text and none falls through.
  const int first = ResultCodeNumber(RC_INVALID_ARGUMENT);
  const int last = ResultCodeNumber(RC_VERIFY_MISMATCH);
  // Every integer from 103 to 133 is cast to a ResultCode, so a gap in the enumeration would show
  // up as the fallback text. The inner loop compares each pair once, 465 comparisons for 31 codes.
  for (int code = first; code <= last; ++code) {
    const std::string text = ResultCodeText(static_cast<ResultCode>(code));
    EXPECT_NE(text, "Unexpected result code returned") << code;
    for (int other = code + 1; other <= last; ++other) {
      EXPECT_NE(text, ResultCodeText(static_cast<ResultCode>(other))) << code << " " << other;
    }
  }
}

TEST(ResultCodeText, CodesWithoutTextAreUnexpected) {
  // Negative values, neighbours of the named range such as 102 and 134, and the largest int all
  // give the fallback text.
  for (int code : {2, 3, 100, 102, 134, 200, -1, 0x7fffffff}) {
    EXPECT_EQ(std::string(ResultCodeText(static_cast<ResultCode>(code))),
              "Unexpected result code returned")
        << code;
  }
}

}  // namespace
}  // namespace qnv
