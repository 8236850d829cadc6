/*
 * Serves the file choosers of the window's item rows: each dialog's filter, starting name and
 * folder come from the item table and the job context, and a chosen path is written into the
 * context's paths, the view's path box and the stored settings. Choosing the image set also
 * derives the calibration set, both resource files and the HVZ image from its path and fills them
 * in.
 */
#include "items/choosers.h"

#include <utility>

#include "items/download_items.h"
#include "items/file_info.h"
#include "items/job_context.h"
#include "items/settings_store.h"
#include "platform/regular_file.h"

namespace qnv {
namespace {

void Store(JobContext& ctx, const char* section, const char* key, const std::string& value) {
  if (ctx.settings != nullptr) ctx.settings->SetString(section, key, value);
}

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

// Writes each companion straight into ctx.paths instead of through NameItemFile, so the
// population's image and content list stay unchanged; it uses ctx.view, which ChooseFile has
// already checked.
void FillCompanions(JobContext& ctx, const std::string& imageSetPath) {
  const CompanionPaths companions = ImageSetCompanions(imageSetPath);
  const std::pair<ItemKey, const std::string*> filled[] = {
      {ItemKey::Calset, &companions.calset},
      {ItemKey::Rsrc1, &companions.rsrc1},
      {ItemKey::Rsrc2, &companions.rsrc2},
      {ItemKey::FileSystem, &companions.hvz},
  };
  for (const auto& [key, path] : filled) {
    const DownloadItemInfo& item = ItemInfo(key);
    ctx.paths[key] = *path;
    ctx.view->SetItemPath(key, *path);
    // Companions are stored under settingsKey, never the chooser key, in the calibration set's own
    // section and in the settings section for the rest.
    Store(ctx, item.companionSection != nullptr ? item.companionSection : kSettingsSection,
          item.settingsKey, *path);
  }
}

}  // namespace

const char* ChooserFilter(ChooserRow row) {
  return ItemInfo(row).filter;
}

std::string ChooserInitialPath(const JobContext& ctx, ChooserRow row) {
  return JobFileOf(ctx, ItemInfo(row));
}

std::string ChooserInitialFolder(const JobContext& ctx, ChooserRow row) {
  if (!ItemInfo(row).population) return "";
  const std::string& image = ctx.populationImagePath;
  const size_t last = image.find_last_of("\\/");
  // The folder stops before the last separator: C:\fs\a.hvz gives C:\fs; a bare file name gives an
  // empty folder.
  return last == std::string::npos ? "" : image.substr(0, last);
}

bool ChooserRequiresExistingFile(ChooserRow row) {
  return ItemInfo(row).population;
}

CompanionPaths ImageSetCompanions(const std::string& path) {
  const size_t last = path.find_last_of("\\/");
  const bool hasFolder = last != std::string::npos;
  // Companions use the separator the path itself uses.
  const char sep = hasFolder ? path[last] : '\\';
  const std::string name = hasFolder ? path.substr(last + 1) : path;
  CompanionPaths out;
  // A name holding "QM48_", or not starting with "QM48", takes companions from a build tree two
  // folders up: D:\p\out\QM48_x.img gives root D:\p and calset
  // D:\p\build\nor_param\QM48_calset.img.
  if (name.find("QM48_") != std::string::npos || name.rfind("QM48", 0) != 0) {
    size_t previous = 0;
    if (hasFolder && last > 0) {
      for (size_t i = last; i-- > 0;) {
        if (IsSeparator(path[i])) {
          previous = i;
          break;
        }
      }
    }
    // Without an earlier separator, previous stays 0 and root is empty, so each companion starts
    // with the separator.
    const std::string root = path.substr(0, previous);
    const std::string nandFolder = root + sep + "build" + sep + "nand_img" + sep;
    out.calset = root + sep + "build" + sep + "nor_param" + sep + "QM48_calset.img";
    out.rsrc1 = nandFolder + "QM48XA.rc1";
    out.rsrc2 = nandFolder + "QM48XA.rc2";
    out.hvz = nandFolder + "QM48XA.hvz";
  } else {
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
  // A path with no '.' gives just ".cfg"; D:\fs\a.hvz gives D:\fs\a.cfg.
  return (dot == std::string::npos ? std::string() : hvzPath.substr(0, dot)) + ".cfg";
}

void NameItemFile(JobContext& ctx, ItemKey key, const std::string& path) {
  ctx.paths[key] = path;
  if (ItemInfo(key).population) {
    ctx.populationImagePath = path;
    ctx.contentListPath = ContentListPathFor(path);
  }
}

void ChooseFile(JobContext& ctx, ChooserRow row, const std::string& path) {
  if (ctx.view == nullptr) return;
  OperatorView& view = *ctx.view;
  const DownloadItemInfo& item = ItemInfo(row);
  // The path is recorded before the checks, so ctx.paths (and the File System row's population
  // files) keep it even when the checks below reject the file.
  NameItemFile(ctx, row, path);

  platform::RegularFile file;
  if (file.Open(path) != platform::FileStatus::Ok) {
    view.ShowAppMessage(item.chooseFailure);
    // The path box keeps its old path on any failure; only keyAlways rows still store the rejected
    // path.
    if (item.keyAlways) Store(ctx, kSettingsSection, ChooserSettingsKey(item), path);
    return;
  }
  if (item.exactSize && file.Size() != item.sizeLimit) {
    view.ShowAppMessage(item.wrongSize);
    return;
  }
  file.Close();
  view.SetItemPath(item.key, path);
  // The File System row stores under its chooser key, m_strOgmPath.
  Store(ctx, kSettingsSection, ChooserSettingsKey(item), path);
  if (row == ChooserRow::ImageSet) {
    ShowFileName(ctx, path);
    FillCompanions(ctx, path);
  }
}

}  // namespace qnv
