/*
 * Puts a session's front-end view behind its cancel guard and picks each item's job file.
 */
#include "items/job_context.h"

namespace qnv {

const std::string& JobFileOf(const JobContext& ctx, const DownloadItemInfo& item) {
  return item.population ? ctx.populationImagePath : ctx.paths[item.key];
}

void AttachOperatorView(JobContext& ctx, OperatorView& frontView) {
  // Attaching the guard to itself would make it its own inner view, so that call does nothing.
  if (&frontView == &ctx.cancellableView) return;
  ctx.cancellableView.SetInner(&frontView, &ctx.cancel);
  ctx.view = &ctx.cancellableView;
}

void GuardView(JobContext& ctx) {
  if (ctx.view != nullptr && ctx.view != &ctx.cancellableView) AttachOperatorView(ctx, *ctx.view);
}

OperatorView* FrontView(JobContext& ctx) {
  if (ctx.view == &ctx.cancellableView) return ctx.cancellableView.Inner();
  return ctx.view;
}

}  // namespace qnv
