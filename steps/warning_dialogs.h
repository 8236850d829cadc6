#pragma once

#include "session/operator_view.h"

namespace qnv {

// The warnings in front of the jobs that erase flash or replace the boot
// loader. Every front end shows the same texts.

// Template 131: before the NAND erase and both NOR area erases. It names the
// NAND flash in front of the NOR erases too.
extern const WarningDialog kEraseWarning;
// Template 138: the HVZ format asks it itself, on the worker.
extern const WarningDialog kHvzFormatWarning;
// The RKD format erases phone data as the HVZ one does, so it asks too, in
// a dialog of the same form that names the RKD area.
extern const WarningDialog kRkdFormatWarning;
// Template 140: before the boot-loader download.
extern const WarningDialog kBootloaderNotice;

}  // namespace qnv
