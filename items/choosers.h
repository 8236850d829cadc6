#pragma once

#include <string>

#include "items/download_items.h"

namespace qnv {

struct JobContext;

// The file rows of the window. The file dialog belongs to the front end: it
// shows ChooserFilter/ChooserInitialPath and, on OK, hands the chosen path
// to ChooseFile. A cancelled dialog changes nothing and calls nothing.
// A row's chooser is the item's row of the item table.
using ChooserRow = ItemKey;

// The dialog filter: description|pattern pairs ended by "||".
const char* ChooserFilter(ChooserRow row);
// The dialog's initial file name: the row's current path.
std::string ChooserInitialPath(const JobContext& ctx, ChooserRow row);
// The dialog's initial folder (the File System row: the folder of the
// current population image); empty for the other rows.
std::string ChooserInitialFolder(const JobContext& ctx, ChooserRow row);
// Whether the dialog must insist that the file and its folder exist.
bool ChooserRequiresExistingFile(ChooserRow row);

// Names the item's file, as its chooser and the command line do: the path
// box's file and, for the File System row, the population's image and its
// content list.
void NameItemFile(JobContext& ctx, ItemKey key, const std::string& path);

// The operator chose `path`: store it, check the file, fill the edit box and
// the stored setting, and for the image set fill in its companions.
// Window thread.
void ChooseFile(JobContext& ctx, ChooserRow row, const std::string& path);

// Companion paths that an image set at `imageSetPath` implies.
struct CompanionPaths {
  std::string calset;
  std::string rsrc1;
  std::string rsrc2;
  std::string hvz;
};
CompanionPaths ImageSetCompanions(const std::string& imageSetPath);
// Content list beside an HVZ image: the path up to its last '.' plus ".cfg".
std::string ContentListPathFor(const std::string& hvzPath);

}  // namespace qnv
