/*
 * Builds a download job's inputs: PlanFromChoices copies the context's options, paths, file system
 * files and populator into a plan, whose methods give each item's file, address and progress
 * units.
 */
#include "items/download_plan.h"

#include "items/job_context.h"

namespace qnv {

const std::string& DownloadPlan::FileOf(const DownloadItemInfo& info) const {
  // The File System row sends the population's image, which may differ from its path box.
  return info.population ? fileSystem.imagePath : paths[info.key];
}

ItemWrite DownloadPlan::Write(ItemKey key) const {
  const DownloadItemInfo& info = ItemInfo(key);
  // Manual rows take the plan's typed address; only the population row gets file system files and
  // a populator.
  return {key,
          FileOf(info),
          paths[key],
          sizes[key],
          info.typedAddress ? typedAddress : info.address,
          info.population ? fileSystem : FileSystemFiles{},
          info.population ? populate : FileSystemPopulator{}};
}

int32_t DownloadPlan::Units(ItemKey key) const {
  const DownloadItemInfo& info = ItemInfo(key);
  return CountItemUnits(info, info.address, sizes[key]);
}

FileSystemFiles FileSystemFilesOf(const JobContext& ctx) {
  return {ctx.populationImagePath, ctx.contentListPath, ctx.contentListCodePage};
}

DownloadPlan PlanFromChoices(const JobContext& ctx) {
  DownloadPlan plan;
  plan.options.choice = ctx.downloadChoice;
  plan.options.withCalset = ctx.includeCalsetData != 0;
  plan.options.includeBootloader = ctx.includeBootloader != 0;
  plan.options.autoAll = ctx.autoAllDownload != 0;
  plan.options.reboot = ctx.rebootOption != 0;
  plan.options.verify = ctx.verify;
  plan.paths = ctx.paths;
  plan.fileSystem = FileSystemFilesOf(ctx);
  plan.populate = ctx.populateFileSystem;
  // The item code, flash and sizes stay at their defaults here.
  plan.typedAddress = ctx.manualStartAddress.load();
  return plan;
}

}  // namespace qnv
