/*
 * Handles a file picked for a chooser row: its path goes into the context, the row's path box and
 * the stored settings. Picking an image set also fills the calset, both resource rows and the
 * file-system row with paths derived from it. The row's ItemInfo traits supply the context member,
 * box, settings key and messages.
 */
#include "jobs/choosers.h"

#include "jobs/download_items.h"
#include "jobs/file_info.h"
#include "jobs/job_context.h"
#include "jobs/settings_store.h"
#include "platform/regular_file.h"

namespace qnv {
namespace {

// The one companion key that has always been written with a lower-case 'l';
// the profile compares section names without case, so it is the same section.
constexpr const char* kCalsetCompanionSection = "QuokkaDl";

void Store(JobContext& ctx, const char* section, const char* key, const std::string& value) {
  if (ctx.settings != nullptr) ctx.settings->SetString(section, key, value);
}

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

// Each companion goes to its context member, its box and its setting. The calset setting is
// written under the section spelled with a lower-case 'l', which names the same section.
void FillCompanions(JobContext& ctx, const std::string& imageSetPath) {
  const CompanionPaths companions = ImageSetCompanions(imageSetPath);
  OperatorView& view = *ctx.view;
  ctx.m_strParamDepFileName = companions.calset;
  view.SetControlText(IDC_PATH_CALSET, companions.calset);
  Store(ctx, kCalsetCompanionSection, "m_strParamDepFileName", companions.calset);
  ctx.m_strRscrFileName = companions.rsrc1;
  view.SetControlText(IDC_PATH_RSRC1, companions.rsrc1);
  Store(ctx, kSettingsSection, "m_strRscrFileName", companions.rsrc1);
  ctx.m_strRscr2FileName = companions.rsrc2;
  view.SetControlText(IDC_PATH_RSRC2, companions.rsrc2);
  Store(ctx, kSettingsSection, "m_strRscr2FileName", companions.rsrc2);
  ctx.m_strFactoryFSFileName = companions.hvz;
  view.SetControlText(IDC_PATH_FILESYSTEM, companions.hvz);
  Store(ctx, kSettingsSection, "m_strFactoryFSFileName", companions.hvz);
}

}  // namespace

const char* ChooserFilter(ChooserRow row) {
  return ItemInfo(row).filter;
}

std::string ChooserInitialPath(const JobContext& ctx, ChooserRow row) {
  return ctx.*(ItemInfo(row).path);
}

// Only the file-system chooser opens in a folder: the folder of m_strOgmPath, or none when that
// path holds no separator.
std::string ChooserInitialFolder(const JobContext& ctx, ChooserRow row) {
  if (row != ChooserRow::FileSystem) return "";
  const size_t last = ctx.m_strOgmPath.find_last_of("\\/");
  return last == std::string::npos ? "" : ctx.m_strOgmPath.substr(0, last);
}

bool ChooserRequiresExistingFile(ChooserRow row) {
  return row == ChooserRow::FileSystem;
}

CompanionPaths ImageSetCompanions(const std::string& path) {
  const size_t last = path.find_last_of("\\/");
  const bool hasFolder = last != std::string::npos;
  // Companions use the separator the path itself uses.
  const char sep = hasFolder ? path[last] : '\\';
  const std::string name = hasFolder ? path.substr(last + 1) : path;
  CompanionPaths out;
  // The build-folder layout is taken unless the name starts with the fixed prefix and holds no
  // prefix-plus-underscore. It places the companions under build folders beside the image's parent
  // folder, so D:\rel\out\x.img gives a calset under D:\rel\build\nor_param.
  if (name.find("QM48_") != std::string::npos || name.rfind("QM48", 0) != 0) {
    size_t previous = 0;
    if (hasFolder && last > 0) {
      // Scans back from the last separator for the one before it. With none, previous stays 0 and
      // root is empty.
      for (size_t i = last; i-- > 0;) {
        if (IsSeparator(path[i])) {
          previous = i;
          break;
        }
      }
    }
    const std::string root = path.substr(0, previous);
    const std::string nandFolder = root + sep + "build" + sep + "nand_img" + sep;
    out.calset = root + sep + "build" + sep + "nor_param" + sep + "QM48_calset.img";
    out.rsrc1 = nandFolder + "QM48XA.rc1";
    out.rsrc2 = nandFolder + "QM48XA.rc2";
    out.hvz = nandFolder + "QM48XA.hvz";
  } else {
    // Keeps the image's folder and replaces everything from the first dot of the name, so
    // out\NAME.v2.img gives out\NAME.rc1 and its siblings.
    const std::string folder = hasFolder ? path.substr(0, last) : "";
    const std::string base = name.substr(0, name.find('.'));
    const std::string stem = folder + sep + base;
    out.calset = stem + ".img";
    out.rsrc1 = stem + ".rc1";
    out.rsrc2 = stem + ".rc2";
    out.hvz = stem + ".hvz";
  }
  return out;
}

std::string ContentListPathFor(const std::string& hvzPath) {
  const size_t dot = hvzPath.find_last_of('.');
  // a\fs.hvz becomes a\fs.cfg, and a path without a dot gives just ".cfg".
  return (dot == std::string::npos ? std::string() : hvzPath.substr(0, dot)) + ".cfg";
}

void ChooseFile(JobContext& ctx, ChooserRow row, const std::string& path) {
  if (ctx.view == nullptr) return;
  OperatorView& view = *ctx.view;
  const DownloadItemInfo& traits = ItemInfo(row);
  // The context takes the path before the file is opened, so it keeps a path that then fails the
  // checks below.
  ctx.*(traits.path) = path;
  if (row == ChooserRow::FileSystem) {
    ctx.m_strFactoryFSFileName = path;
    ctx.contentListPath = ContentListPathFor(path);
  }

  platform::RegularFile file;
  if (file.Open(path) != platform::FileStatus::Ok) {
    view.ShowAppMessage(traits.chooseFailure);
    // Rows flagged keyAlways store even a path that would not open. The path box keeps its old
    // text.
    if (traits.keyAlways) Store(ctx, kSettingsSection, traits.settingsKey, path);
    return;
  }
  // A full-flash dump of the wrong size is refused after the context has already taken its path.
  // The box and the setting stay unchanged.
  if (row == ChooserRow::EntireFlash && file.Size() != ENTIRE_FLASH_FILE_SIZE) {
    view.ShowAppMessage("File size must be 62.75MB");
    return;
  }
  file.Close();
  view.SetControlText(traits.pathBox, path);
  Store(ctx, kSettingsSection, traits.settingsKey, path);
  if (row == ChooserRow::ImageSet) {
    ShowFileName(ctx, path);
    FillCompanions(ctx, path);
  }
}

}  // namespace qnv
