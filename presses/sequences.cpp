#include "presses/sequences.h"

#include "items/download_items.h"
#include "items/job_context.h"
#include "link/protocol_timings.h"
#include "platform/clock.h"
#include "presses/operations.h"
#include "steps/connect_step.h"
#include "steps/erase_steps.h"
#include "steps/nand_download.h"
#include "steps/nor_download.h"
#include "steps/progress_callbacks.h"

namespace qnv {
namespace {

JobResult CancelledResult() {
  return {JobOutcome::Cancelled, {}, RC_OK};
}

// One item of the plan as a step of the sequence.
JobResult RunNor(JobContext& ctx, const DownloadPlan& plan, ItemKey key) {
  return RunNorDownload(ctx, plan.Write(key), plan.options, SequenceRole::InSequence);
}
JobResult RunNand(JobContext& ctx, const DownloadPlan& plan, ItemKey key) {
  return RunNandDownload(ctx, plan.Write(key), plan.options, SequenceRole::InSequence);
}

// The item's area button shows the item written.
void MarkItemArea(JobContext& ctx, ItemKey key) {
  const DownloadItemInfo& item = ItemInfo(key);
  ctx.view->MarkAreaButton(item.flash, 1, item.address);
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

JobResult StartAllThreadProc(JobContext& ctx, const DownloadPlan& plan) {
  ctx.progress.percent.store(0);
  ctx.progress.unitsTotal.store(0);
  const ConnectStatus status = ConnectTarget(ctx);
  ShowConnectStatus(ctx, status);
  if (ctx.cancel.IsRequested()) return CancelledResult();
  if (status != CONNECT_OK) return JobResult::Failure(JobStep::Connect, RC_COM_PORT_ERROR);
  // Another button took over while the phone connected.
  if (ctx.downloadItem.load() != ITEM_ALL_IMAGES) return JobResult::Success();

  const bool withCalset = plan.options.withCalset;
  ctx.progress.unitsTotal.store(plan.Units(ItemKey::FileSystem) + plan.Units(ItemKey::Rsrc2) +
                                plan.Units(ItemKey::Rsrc1) + plan.Units(ItemKey::ImageSet) +
                                (withCalset ? plan.Units(ItemKey::Calset) : 0));
  ctx.progress.unitsDone.store(0);

  Sequence sequence(ctx);
  sequence.Then([&] { return RunNor(ctx, plan, ItemKey::ImageSet); });
  if (withCalset) {
    sequence.Then([&] { return RunNor(ctx, plan, ItemKey::Calset); });
  }
  sequence.Then([&] {
    ReconnectTarget(ctx, plan.options.choice);  // its outcome shows in the next step
    return JobResult::Success();
  });
  sequence
      .Then([&] {
        return RunNandEraseAll(ctx, {ctx.downloadItem.load(), plan.options.autoAll});
      })
      .Then([&] { return RunNand(ctx, plan, ItemKey::Rsrc1); })
      .Then([&] { return RunNand(ctx, plan, ItemKey::Rsrc2); })
      .Then([&] { return RunNand(ctx, plan, ItemKey::FileSystem); });
  return sequence.Finish();
}

JobResult NorNandThreadProc(JobContext& ctx, const DownloadPlan& plan) {
  ctx.progress.percent.store(0);
  ctx.progress.unitsTotal.store(0);
  if (ctx.downloadItem.load() != ITEM_ALL_IMAGES) {
    return JobResult::Failure(JobStep::NorNandDownload, RC_INVALID_ARGUMENT);
  }
  const bool withCalset = plan.options.withCalset;
  // With the calibration set the total is one unit more than its blocks;
  // the bar then ends just short of 100, as the operator has always seen it.
  ctx.progress.unitsTotal.store(plan.Units(ItemKey::FileSystem) + plan.Units(ItemKey::Rsrc1) +
                                plan.Units(ItemKey::ImageSet) +
                                (withCalset ? plan.Units(ItemKey::Calset) + 1 : 0));
  ctx.progress.unitsDone.store(0);

  Sequence sequence(ctx);
  sequence.Then([&] {
    JobResult result = RunNor(ctx, plan, ItemKey::ImageSet);
    if (result.Succeeded()) MarkItemArea(ctx, ItemKey::ImageSet);
    return result;
  });
  if (withCalset) {
    sequence.Then([&] {
      JobResult result = RunNor(ctx, plan, ItemKey::Calset);
      if (result.Succeeded()) MarkItemArea(ctx, ItemKey::Calset);
      return result;
    });
  }
  sequence
      .Then([&] {
        ReconnectTarget(ctx, plan.options.choice);
        MarkNorAreas(ctx, withCalset);
        return JobResult::Success();
      })
      .Then([&] {
        JobResult result = RunNandEraseAll(ctx, {ctx.downloadItem.load(), plan.options.autoAll});
        if (result.Succeeded()) MarkNorAreas(ctx, withCalset);
        return result;
      })
      .Wait(ctx.linkMode == LINK_UART ? NOR_NAND_CABLE_BEFORE_NAND_MS : 0)
      .Then([&] {
        JobResult result = RunNand(ctx, plan, ItemKey::Rsrc1);
        if (result.Succeeded()) MarkItemArea(ctx, ItemKey::Rsrc1);
        return result;
      })
      .Wait(BETWEEN_NAND_ITEMS_MS)
      .Then([&] { return RunNand(ctx, plan, ItemKey::FileSystem); });
  return sequence.Finish();
}

}  // namespace qnv
