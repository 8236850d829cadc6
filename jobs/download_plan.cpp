/*
 * Turns the context's download choices into a DownloadPlan snapshot and answers per-item questions
 * from it: the file an item reads, the address it writes and its progress units. PlanFromChoices
 * copies the options, paths and typed address once, so later steps read the plan rather than the
 * live context.
 */
#include "jobs/download_plan.h"

#include "jobs/job_context.h"

namespace qnv {

const std::string& DownloadPlan::FileOf(const DownloadItemInfo& info) const {
  return info.population ? populationImagePath : paths[info.key];
}

ItemWrite DownloadPlan::Write(ItemKey key) const {
  const DownloadItemInfo& info = ItemInfo(key);
  // Typed-address rows take the plan's typed address; every other row takes its fixed address from
  // the item table.
  return {key, FileOf(info), paths[key], sizes[key],
          info.typedAddress ? typedAddress : info.address};
}

int32_t DownloadPlan::Units(ItemKey key) const {
  const DownloadItemInfo& info = ItemInfo(key);
  return CountItemUnits(info, info.address, sizes[key]);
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
  plan.populationImagePath = ctx.populationImagePath;
  plan.typedAddress = ctx.manualStartAddress.load();
  return plan;
}

}  // namespace qnv
