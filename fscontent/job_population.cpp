#include "fscontent/job_population.h"

#include "fscontent/population.h"

namespace qnv {
namespace {

// The job runner's progress units.
class JobUnits : public PopulationProgress {
 public:
  explicit JobUnits(JobContext& ctx) : ctx_(ctx) {}

  int CurrentPercent() override { return ctx_.progress.percent.load(); }
  int UnitDone() override {
    const int64_t done = ctx_.progress.unitsDone.fetch_add(1) + 1;
    const int32_t total = ctx_.progress.unitsTotal.load();
    const int percent =
        total > 0 ? static_cast<int>(done * 100 / total) : ctx_.progress.percent.load();
    ctx_.progress.percent.store(percent);
    return percent;
  }
  void AllFilesDone() override {
    ctx_.progress.unitsDone.store(100);
    ctx_.progress.percent.store(100);
  }

 private:
  JobContext& ctx_;
};

PopulationSetup SetupOf(const FileSystemFiles& files) {
  PopulationSetup setup;
  setup.imagePath = files.imagePath;
  setup.contentListPath = files.contentListPath;
  if (!files.codePage.empty()) setup.codePage = files.codePage;
  return setup;
}

}  // namespace

FileSystemPopulator MakeFileSystemPopulator() {
  return [](JobContext& ctx, SerialLink& link, const FileSystemFiles& files) {
    if (ctx.view == nullptr) return false;
    JobUnits units(ctx);
    OperatorViewReport report(*ctx.view);
    return PopulateFileSystem(link, report, units, SetupOf(files));
  };
}

FileSystemCheck MakeFileSystemCheck() {
  return [](JobContext& ctx, const FileSystemFiles& files) {
    if (ctx.view == nullptr) return false;
    ContentList list;
    OperatorViewReport report(*ctx.view);
    return CheckPopulationFiles(list, SetupOf(files), report);
  };
}

}  // namespace qnv
