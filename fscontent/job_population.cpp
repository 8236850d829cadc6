#include "fscontent/job_population.h"

#include "fscontent/population.h"

namespace qnv {
namespace {

// The job runner's progress units.
class JobUnits : public PopulationProgress {
 public:
  explicit JobUnits(JobContext& ctx) : ctx_(ctx) {}

  int CurrentPercent() override { return ctx_.jobPercent.load(); }
  int UnitDone() override {
    const int64_t done = ctx_.unitsDone.fetch_add(1) + 1;
    const int32_t total = ctx_.unitsTotal.load();
    const int percent = total > 0 ? static_cast<int>(done * 100 / total) : ctx_.jobPercent.load();
    ctx_.jobPercent.store(percent);
    return percent;
  }
  void AllFilesDone() override {
    ctx_.unitsDone.store(100);
    ctx_.jobPercent.store(100);
  }

 private:
  JobContext& ctx_;
};

PopulationSetup SetupOf(const JobContext& ctx) {
  PopulationSetup setup;
  setup.imagePath = ctx.populationImagePath;
  setup.contentListPath = ctx.contentListPath;
  if (!ctx.contentListCodePage.empty()) setup.codePage = ctx.contentListCodePage;
  return setup;
}

}  // namespace

FileSystemPopulator MakeFileSystemPopulator() {
  return [](JobContext& ctx, SerialLink& link) {
    if (ctx.view == nullptr) return false;
    JobUnits units(ctx);
    OperatorViewReport report(*ctx.view);
    return PopulateFileSystem(link, report, units, SetupOf(ctx));
  };
}

FileSystemCheck MakeFileSystemCheck() {
  return [](JobContext& ctx) {
    if (ctx.view == nullptr) return false;
    ContentList list;
    OperatorViewReport report(*ctx.view);
    return CheckPopulationFiles(list, SetupOf(ctx), report);
  };
}

}  // namespace qnv
