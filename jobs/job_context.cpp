/*
 * Wraps the front-end view in the context's cancellable view, never wrapping the wrapper itself;
 * FrontView unwraps it again.
 */
#include "jobs/job_context.h"

namespace qnv {

void AttachOperatorView(JobContext& ctx, OperatorView& frontView) {
  if (&frontView == &ctx.cancellableView) return;
  ctx.cancellableView.SetInner(&frontView, &ctx.cancel);
  ctx.view = &ctx.cancellableView;
}

OperatorView* FrontView(JobContext& ctx) {
  if (ctx.view == &ctx.cancellableView) return ctx.cancellableView.Inner();
  return ctx.view;
}

}  // namespace qnv
