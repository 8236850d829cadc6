#include "jobs/sequences.h"

#include "jobs/connect_step.h"
#include "jobs/download_items.h"
#include "jobs/erase_steps.h"
#include "jobs/job_context.h"
#include "jobs/nand_download.h"
#include "jobs/nor_download.h"
#include "jobs/operations.h"
#include "jobs/progress_callbacks.h"
#include "link/protocol_timings.h"
#include "platform/clock.h"

namespace qnv {
namespace {

JobResult CancelledResult() {
  return {JobOutcome::Cancelled, {}, RC_OK};
}

int32_t Units(const JobContext& ctx, ItemKey key) {
  const DownloadItemInfo& item = ItemInfo(key);
  return CountItemUnits(item, item.address, ctx.sizes[key]);
}

// The item's area button shows the item written.
void MarkItemArea(JobContext& ctx, ItemKey key) {
  const DownloadItemInfo& item = ItemInfo(key);
  ctx.view->MarkAreaButton(FlashKindOf(item.flash), 1, item.address);
}

// Runs the steps in order until one does not succeed or Cancel stops the
// job; a pause that Cancel cut short counts as stopped too.
class Sequence {
 public:
  explicit Sequence(JobContext& ctx) : ctx_(ctx) {}

  template <class Step>
  Sequence& Then(Step step) {
    if (!Going()) return *this;
    result_ = step();
    return *this;
  }
  Sequence& Wait(uint32_t ms) {
    if (Going()) platform::Pause(ms, &ctx_.cancel);
    return *this;
  }
  // Ends the job: the end report when every step went through.
  JobResult Finish() {
    if (Going()) FinishSequence(ctx_);
    if (ctx_.cancel.IsRequested()) return CancelledResult();
    return result_;
  }
  bool Going() const { return result_.Succeeded() && !ctx_.cancel.IsRequested(); }

 private:
  JobContext& ctx_;
  JobResult result_;
};

// The NOR steps of the whole-phone jobs, each followed by its area marks
// where the sequence marks them.
void MarkNorAreas(JobContext& ctx, bool withCalset) {
  MarkItemArea(ctx, ItemKey::ImageSet);
  if (withCalset) MarkItemArea(ctx, ItemKey::Calset);
}

}  // namespace

JobResult StartAllThreadProc(JobContext& ctx) {
  ctx.jobPercent.store(0);
  ctx.unitsTotal.store(0);
  const ConnectStatus status = ConnectTarget(ctx);
  ShowConnectStatus(ctx, status);
  if (ctx.cancel.IsRequested()) return CancelledResult();
  if (status != CONNECT_OK) return JobResult::Failure(JobStep::Connect, RC_COM_PORT_ERROR);
  // Another button took over while the phone connected.
  if (ctx.downloadItem.load() != ITEM_ALL_IMAGES) return JobResult::Success();

  const bool withCalset = ctx.includeCalsetData != 0;
  ctx.unitsTotal.store(Units(ctx, ItemKey::FileSystem) + Units(ctx, ItemKey::Rsrc2) +
                       Units(ctx, ItemKey::Rsrc1) + Units(ctx, ItemKey::ImageSet) +
                       (withCalset ? Units(ctx, ItemKey::Calset) : 0));
  ctx.unitsDone.store(0);

  Sequence sequence(ctx);
  sequence.Then([&] { return RunNorDownload(ctx, ItemKey::ImageSet, SequenceRole::InSequence); });
  if (withCalset) {
    sequence.Then([&] { return RunNorDownload(ctx, ItemKey::Calset, SequenceRole::InSequence); });
  }
  sequence.Then([&] {
    ReconnectTarget(ctx, ctx.downloadChoice);  // its outcome shows in the next step
    return JobResult::Success();
  });
  sequence.Then([&] { return RunNandEraseAll(ctx, ctx.downloadItem.load()); })
      .Then([&] { return RunNandDownload(ctx, ItemKey::Rsrc1, SequenceRole::InSequence); })
      .Then([&] { return RunNandDownload(ctx, ItemKey::Rsrc2, SequenceRole::InSequence); })
      .Then([&] { return RunNandDownload(ctx, ItemKey::FileSystem, SequenceRole::InSequence); });
  return sequence.Finish();
}

JobResult NorNandThreadProc(JobContext& ctx) {
  ctx.jobPercent.store(0);
  ctx.unitsTotal.store(0);
  if (ctx.downloadItem.load() != ITEM_ALL_IMAGES) {
    return JobResult::Failure(JobStep::NorNandDownload, RC_INVALID_ARGUMENT);
  }
  const bool withCalset = ctx.includeCalsetData != 0;
  // With the calibration set the total is one unit more than its blocks;
  // the bar then ends just short of 100, as the operator has always seen it.
  ctx.unitsTotal.store(Units(ctx, ItemKey::FileSystem) + Units(ctx, ItemKey::Rsrc1) +
                       Units(ctx, ItemKey::ImageSet) +
                       (withCalset ? Units(ctx, ItemKey::Calset) + 1 : 0));
  ctx.unitsDone.store(0);

  Sequence sequence(ctx);
  sequence.Then([&] {
    JobResult result = RunNorDownload(ctx, ItemKey::ImageSet, SequenceRole::InSequence);
    if (result.Succeeded()) MarkItemArea(ctx, ItemKey::ImageSet);
    return result;
  });
  if (withCalset) {
    sequence.Then([&] {
      JobResult result = RunNorDownload(ctx, ItemKey::Calset, SequenceRole::InSequence);
      if (result.Succeeded()) MarkItemArea(ctx, ItemKey::Calset);
      return result;
    });
  }
  sequence
      .Then([&] {
        ReconnectTarget(ctx, ctx.downloadChoice);
        MarkNorAreas(ctx, withCalset);
        return JobResult::Success();
      })
      .Then([&] {
        JobResult result = RunNandEraseAll(ctx, ctx.downloadItem.load());
        if (result.Succeeded()) MarkNorAreas(ctx, withCalset);
        return result;
      })
      .Wait(ctx.linkMode == LINK_UART ? NOR_NAND_CABLE_BEFORE_NAND_MS : 0)
      .Then([&] {
        JobResult result = RunNandDownload(ctx, ItemKey::Rsrc1, SequenceRole::InSequence);
        if (result.Succeeded()) MarkItemArea(ctx, ItemKey::Rsrc1);
        return result;
      })
      .Wait(BETWEEN_NAND_ITEMS_MS)
      .Then([&] { return RunNandDownload(ctx, ItemKey::FileSystem, SequenceRole::InSequence); });
  return sequence.Finish();
}

}  // namespace qnv
