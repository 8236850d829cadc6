/*
 * Checks how a logged transfer gets its name: WireFrameName takes the direction, the bytes moved
 * and the count requested, and names either a command frame or a single protocol byte. A 16-byte
 * frame to the phone is named by its code only when its trailer is the expected one and the code
 * lies in the command family; family codes without a command read "FC_unknown". A single byte is
 * named only when that direction uses it: FP_Ack and DOWNLOAD_START toward the phone, status bytes
 * and the boot signal from it, and the echo of DOWNLOAD_START gets its own name. Partial reads,
 * several bytes, and frames from the phone all give null.
 */
#include "link/wire_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "link/boot_handshake.h"
#include "link/command_frame.h"

namespace qnv {
namespace {

using platform::WireDirection;

// Builds a real 16-byte frame with a fixed address and length; the trailer can be replaced (with 0
// in one case) to make a frame that must not be named.
std::vector<uint8_t> Frame(uint32_t code, uint32_t trailer = FRAME_TRAILER) {
  const auto bytes = CommandFrame{code, 0x00020000, 0x8000, trailer}.Encode();
  return {bytes.begin(), bytes.end()};
}

struct NameCase {
  const char* label;
  WireDirection direction;
  std::vector<uint8_t> bytes;
  size_t requested;  // 0: as many as the bytes
  const char* name;  // null: no name
};

class WireNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(WireNames, NameWhatTheCallMoved) {
  const NameCase& c = GetParam();
  // A requested count of 0 in the table stands for a call that asked for exactly the bytes it
  // moved; 16 requested with 4 received marks a partial read, which must not be named.
  const char* name = WireFrameName(c.direction, c.bytes.data(), c.bytes.size(),
                                   c.requested == 0 ? c.bytes.size() : c.requested);
  if (c.name == nullptr) {
    // On failure, the name that came back is printed.
    EXPECT_EQ(name, nullptr) << name;
  } else {
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, c.name);
  }
}

// Short names so that each table row fits on one line.
constexpr WireDirection kOut = WireDirection::ToPhone;
constexpr WireDirection kIn = WireDirection::FromPhone;

INSTANTIATE_TEST_SUITE_P(
    Table, WireNames,
    ::testing::Values(
        NameCase{"NorProgramFrame", kOut, Frame(FC_NorProgram), 0, "FC_NorProgram"},
        NameCase{"NandReadFrame", kOut, Frame(FC_NandRead), 0, "FC_NandRead"},
        NameCase{"SetBaudRateFrame", kOut, Frame(FC_SetBaudRate), 0, "FC_SetBaudRate"},
        NameCase{"LastFileSystemFrame", kOut, Frame(FC_HvzImageChecksum), 0, "FC_HvzImageChecksum"},
        NameCase{"CodeOfNoCommand", kOut, Frame(0xFFFF00F0), 0, "FC_unknown"},
        NameCase{"NoTrailerIsData", kOut, Frame(FC_NorProgram, 0), 0, nullptr},
        NameCase{"CodeOutsideTheFamilyIsData", kOut, Frame(0x12340000), 0, nullptr},
        NameCase{"PartOfAFrameIsData", kOut, {0xFF, 0xFF, 0x00, 0x00}, 16, nullptr},
        NameCase{"FrameFromThePhoneIsData", kIn, Frame(FC_NorProgram), 0, nullptr},
        NameCase{"Ack", kOut, {FP_Ack}, 0, "FP_Ack"},
        NameCase{"UsbFinish", kOut, {FP_UsbFinish}, 0, "FP_UsbFinish"},
        NameCase{"DownloadStart", kOut, {DOWNLOAD_START}, 0, "DOWNLOAD_START"},
        NameCase{"StatusValueFromTheHost", kOut, {FP_SectorOK}, 0, nullptr},
        NameCase{"BootSignal", kIn, {BOOT_SIGNAL}, 0, "BOOT_SIGNAL"},
        NameCase{"DownloadStartEcho", kIn, {DOWNLOAD_START}, 0, "DOWNLOAD_START echo"},
        NameCase{"ImageOK", kIn, {FP_ImageOK}, 0, "FP_ImageOK"},
        NameCase{"SectorOK", kIn, {FP_SectorOK}, 0, "FP_SectorOK"},
        NameCase{"Failed", kIn, {FP_Failed}, 0, "FP_Failed"},
        NameCase{"Finished", kIn, {FP_Finished}, 0, "FP_Finished"},
        NameCase{"Resend", kIn, {FP_Resend}, 0, "FP_Resend"},
        NameCase{"AddrWrong", kIn, {FP_AddrWrong}, 0, "FP_AddrWrong"},
        NameCase{"ImageTooLarge", kIn, {FP_ImageTooLarge}, 0, "FP_ImageTooLarge"},
        NameCase{"ReturnBlockSize", kIn, {FP_ReturnBlockSize}, 0, "FP_ReturnBlockSize"},
        NameCase{"AckValueFromThePhone", kIn, {FP_Ack}, 0, nullptr},
        NameCase{"StatusValueInsideAWord", kIn, {FP_SectorOK}, 4, nullptr},
        NameCase{"StatusValuesInABlock", kIn, {FP_SectorOK, FP_Finished}, 0, nullptr}),
    [](const ::testing::TestParamInfo<NameCase>& param) { return std::string(param.param.label); });

// Every code of the command family between the first and last known one has
// a name or is reported as unknown; no two share a name.
TEST(WireNamesCodes, EveryNamedCodeHasItsOwnName) {
  std::vector<std::string> names;
  // Walks every code from FC_NorProgram to FC_FileSystemLast inclusive and keeps each one for
  // which CommandCodeName returns a name.
  for (uint32_t code = FC_NorProgram; code <= FC_FileSystemLast; ++code) {
    if (const char* name = CommandCodeName(code)) names.emplace_back(name);
  }
  // Exactly 28 codes in that range are named.
  EXPECT_EQ(names.size(), 28u);
  std::sort(names.begin(), names.end());
  // After sorting, any duplicate name would sit next to its twin, so adjacent_find reaching the
  // end proves that all names are distinct.
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
}

}  // namespace
}  // namespace qnv
