/*
 * Turns each ResultCode into the constant message the operator and the logs show, through one
 * switch over every enumerator. A value that matches no case gets a fallback text instead of
 * failing.
 */
#include "link/result_code.h"

namespace qnv {

// Every branch returns a string literal, so the text lives as long as the program and the caller
// must not free it. A number cast into the enum that has no enumerator, say 102, ends at the
// default branch.
const char* ResultCodeText(ResultCode code) {
  switch (code) {
    // Success has a text too, so a caller may print any result without testing for RC_OK first.
    case RC_OK:
      return "OK";
    case RC_ERROR:
      return "Error";
    case RC_INVALID_ARGUMENT:
      return "Invalid argument";
    case RC_FILE_OPEN_ERROR:
      return "File open error";
    case RC_FILE_CREATE_ERROR:
      return "File create error";
    case RC_FILE_READ_ERROR:
      return "File read error";
    case RC_FILE_WRITE_ERROR:
      return "File write error";
    case RC_INTERNAL_ERROR:
      return "Internal error";
    case RC_INCLUDE_FILE_ERROR:
      return "Include file error";
    case RC_INVALID_KEYWORD:
      return "Invalid keyword";
    case RC_WRONG_PARAMETER_COUNT:
      return "Wrong number of parameters";
    case RC_INVALID_VALUE:
      return "Invalid value";
    case RC_COM_PORT_ERROR:
      return "COM port error";
    case RC_SYNC_ERROR:
      return "Synchronization error";
    // The operator has always seen this spelling; keep it.
    case RC_NO_RESPONSE:
      return "No respone at the target phone";
    case RC_INVALID_IMAGE_ADDRESS:
      return "Invalid image address";
    case RC_INVALID_IMEI:
      return "Invalid IMEI - must be 14 digits";
    case RC_INVALID_MCC_MNC:
      return "Invalid MCC/MNC";
    case RC_SIMLOCK_ORDER:
      return "Wrong order of SIMLOCK codes";
    case RC_INVALID_IMSI:
      return "Invalid IMSI";
    case RC_SYSPARAM_WARNING:
      return "System parameter warning";
    case RC_SYSPARAM_ERROR:
      return "System parameter error";
    case RC_SL_COMMAND_ID:
      return "Secure loader command ID invalid";
    case RC_SL_COMMAND_FORMAT:
      return "Secure loader command format invalid";
    case RC_SL_BAUD_RATE:
      return "Secure loader baud rate invalid";
    case RC_SL_CRC:
      return "Secure loader CRC error";
    case RC_SL_ALIGNMENT:
      return "Secure loader memory alignment error";
    case RC_SL_FLASH_PROGRAM:
      return "Secure loader flash programming error";
    case RC_SL_ERROR:
      return "Secure loader error";
    case RC_SL_PROTOCOL:
      return "Secure loader protocol error";
    case RC_SL_LENGTH:
      return "Secure loader command or response length error";
    case RC_SL_FILE_OPEN:
      return "Secure loader file open error";
    case RC_VERIFY_MISMATCH:
      return "Verify error: the flash differs from the file";
    // Because of this branch, an enumerator added to ResultCode without a case here still compiles
    // and prints this text.
    default:
      return "Unexpected result code returned";
  }
}

}  // namespace qnv
