#pragma once

namespace qnv {

// The result of every link and transfer operation; RC_OK is success. A
// type of its own, so that a result code is never mistaken for a count, a
// speed code or an exit status; its numbers are the ones the operator and
// the logs have always seen.
enum class ResultCode : int {
  RC_OK = 0,
  RC_ERROR = 1,
  RC_INVALID_ARGUMENT = 103,
  RC_FILE_OPEN_ERROR = 104,
  RC_FILE_CREATE_ERROR = 105,
  RC_FILE_READ_ERROR = 106,
  RC_FILE_WRITE_ERROR = 107,
  RC_INTERNAL_ERROR = 108,
  RC_INCLUDE_FILE_ERROR = 109,
  RC_INVALID_KEYWORD = 110,
  RC_WRONG_PARAMETER_COUNT = 111,
  RC_INVALID_VALUE = 112,
  RC_COM_PORT_ERROR = 113,
  RC_SYNC_ERROR = 114,
  RC_NO_RESPONSE = 115,
  RC_INVALID_IMAGE_ADDRESS = 116,
  RC_INVALID_IMEI = 117,
  RC_INVALID_MCC_MNC = 118,
  RC_SIMLOCK_ORDER = 119,
  RC_INVALID_IMSI = 120,
  RC_SYSPARAM_WARNING = 121,
  RC_SYSPARAM_ERROR = 122,
  RC_SL_COMMAND_ID = 123,
  RC_SL_COMMAND_FORMAT = 124,
  RC_SL_BAUD_RATE = 125,
  RC_SL_CRC = 126,
  RC_SL_ALIGNMENT = 127,
  RC_SL_FLASH_PROGRAM = 128,
  RC_SL_ERROR = 129,
  RC_SL_PROTOCOL = 130,
  RC_SL_LENGTH = 131,
  RC_SL_FILE_OPEN = 132,
  // Not one of the phone's: the verify after a write read back other bytes.
  RC_VERIFY_MISMATCH = 133,
};
using enum ResultCode;

// The code's number, for the places that print it.
constexpr int ResultCodeNumber(ResultCode code) {
  return static_cast<int>(code);
}

// Constant message text of a code; "Unexpected result code returned" for any
// code without one.
const char* ResultCodeText(ResultCode code);

}  // namespace qnv
