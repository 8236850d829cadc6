/*
 * Holds the four warning dialogs as constant data. Each is a number, a caption, a file-local array
 * of text lines, that array's line count, a font family and a point size. Only the dialogs are
 * visible outside this file, and each count is taken from its array when compiling.
 */
#include "steps/warning_dialogs.h"

namespace qnv {
namespace {

constexpr const char* kEraseLines[] = {"All NAND flash data are erased.", "Are you sure?"};
constexpr const char* kHvzLines[] = {"HVZ Area will be erased", "Are You SURE?"};
constexpr const char* kRkdLines[] = {"RKD Area will be erased", "Are You SURE?"};
constexpr const char* kBootloaderLines[] = {"* NOTICE *", "In case of first access to NOR Flash,",
                                            "it is available to download bootloader.",
                                            "Are you sure?"};

// Takes the count from the array's type, so a line added to an array changes its dialog's count
// too.
template <size_t N>
constexpr int Count(const char* const (&)[N]) {
  return static_cast<int>(N);
}

}  // namespace

const WarningDialog kEraseWarning = {
    131, "WARNING!!!!!!!!", kEraseLines, Count(kEraseLines), "Franklin Gothic Medium", 10};
const WarningDialog kHvzFormatWarning = {138, "WARNING!!!", kHvzLines, Count(kHvzLines), "Tahoma",
                                         9};
const WarningDialog kRkdFormatWarning = {0, "WARNING!!!", kRkdLines, Count(kRkdLines), "Tahoma", 9};
const WarningDialog kBootloaderNotice = {
    140, "Warning!!!!!!!!!!!!!!!!!!!", kBootloaderLines, Count(kBootloaderLines), "Tahoma", 10};

}  // namespace qnv
