/*
 * Connects the file-system population to a job session. JobUnits turns completed units into a
 * percent held in the session's atomic progress fields. The two factories return lambdas that
 * build a report from the session's view and run the population or its local check; both give
 * false when the session has no view.
 */
#include "fscontent/job_population.h"

#include "fscontent/population.h"
#include "session/session.h"

namespace qnv {
namespace {

// The job runner's progress units.
class JobUnits : public PopulationProgress {
 public:
  explicit JobUnits(Session& session) : session_(session) {}

  int CurrentPercent() override { return session_.progress.percent.load(); }
  int UnitDone() override {
    const int64_t done = session_.progress.unitsDone.fetch_add(1) + 1;
    const int32_t total = session_.progress.unitsTotal.load();
    // Example: with 40 units in all, the tenth call gives 25. With no total, the percent stays as
    // it was.
    const int percent =
        total > 0 ? static_cast<int>(done * 100 / total) : session_.progress.percent.load();
    session_.progress.percent.store(percent);
    return percent;
  }
  void AllFilesDone() override {
    session_.progress.unitsDone.store(100);
    session_.progress.percent.store(100);
  }

 private:
  Session& session_;
};

}  // namespace

PopulationSetup PopulationSetupOf(const FileSystemFiles& files) {
  PopulationSetup setup;
  setup.imagePath = files.imagePath;
  setup.contentListPath = files.contentListPath;
  if (!files.codePage.empty()) setup.codePage = files.codePage;
  return setup;
}

FileSystemPopulator MakeFileSystemPopulator() {
  return [](Session& session, SerialLink& link, const FileSystemFiles& files) {
    if (session.view == nullptr) return false;
    JobUnits units(session);
    OperatorViewReport report(*session.view);
    return PopulateFileSystem(link, report, units, PopulationSetupOf(files));
  };
}

FileSystemCheck MakeFileSystemCheck() {
  return [](Session& session, const FileSystemFiles& files) {
    if (session.view == nullptr) return false;
    ContentList list;
    OperatorViewReport report(*session.view);
    return CheckPopulationFiles(list, PopulationSetupOf(files), report);
  };
}

}  // namespace qnv
