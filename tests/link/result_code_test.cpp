#include "link/result_code.h"

#include <gtest/gtest.h>

#include <string>

namespace qnv {
namespace {

TEST(ResultCodeText, GivesEachCodeItsMessage) {
  const struct {
    ResultCode code;
    const char* text;
  } cases[] = {
      {RC_OK, "OK"},
      {RC_ERROR, "Error"},
      {RC_INVALID_ARGUMENT, "Invalid argument"},
      {RC_FILE_OPEN_ERROR, "File open error"},
      {RC_INTERNAL_ERROR, "Internal error"},
      {RC_WRONG_PARAMETER_COUNT, "Wrong number of parameters"},
      {RC_INVALID_VALUE, "Invalid value"},
      {RC_COM_PORT_ERROR, "COM port error"},
      {RC_SYNC_ERROR, "Synchronization error"},
      {RC_NO_RESPONSE, "No respone at the target phone"},
      {RC_INVALID_IMAGE_ADDRESS, "Invalid image address"},
      {RC_INVALID_IMEI, "Invalid IMEI - must be 14 digits"},
      {RC_INVALID_MCC_MNC, "Invalid MCC/MNC"},
      {RC_SL_LENGTH, "Secure loader command or response length error"},
      {RC_SL_FILE_OPEN, "Secure loader file open error"},
      {RC_VERIFY_MISMATCH, "Verify error: the flash differs from the file"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(std::string(ResultCodeText(c.code)), c.text) << "code " << c.code;
  }
}

TEST(ResultCodeText, EveryCodeInTheRangeHasItsOwnText) {
  // 103..133 are all named; no two share a text and none falls through.
  for (ResultCode code = RC_INVALID_ARGUMENT; code <= RC_VERIFY_MISMATCH; ++code) {
    EXPECT_NE(std::string(ResultCodeText(code)), "Unexpected result code returned") << code;
    for (ResultCode other = code + 1; other <= RC_VERIFY_MISMATCH; ++other) {
      EXPECT_NE(std::string(ResultCodeText(code)), ResultCodeText(other)) << code << " " << other;
    }
  }
}

TEST(ResultCodeText, CodesWithoutTextAreUnexpected) {
  for (ResultCode code : {2, 3, 100, 102, 134, 200, -1, 0x7fffffff}) {
    EXPECT_EQ(std::string(ResultCodeText(code)), "Unexpected result code returned") << code;
  }
}

}  // namespace
}  // namespace qnv
