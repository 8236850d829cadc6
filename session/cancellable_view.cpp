/*
 * Forwards each OperatorView call to the inner view only while Passes holds, meaning an inner view
 * is set and the token, if any, has no stop request. Once a stop is requested, void calls are
 * dropped and the questions (Confirm, ConfirmWarning) answer false, so a cancelled job reads "no"
 * and goes no further. ReportPortOpenFailure alone ignores the token.
 */
#include "session/cancellable_view.h"

#include "platform/cancel.h"

namespace qnv {

// A null token means nothing can silence the view but a missing inner view. For example, with a
// token whose stop is requested, every forwarding method below returns without reaching inner_.
bool CancellableView::Passes() const {
  return inner_ != nullptr && (cancel_ == nullptr || !cancel_->IsRequested());
}

void CancellableView::AppendLog(std::string_view text) {
  if (Passes()) inner_->AppendLog(text);
}
void CancellableView::AppendLogColor(std::string_view text, int colour) {
  if (Passes()) inner_->AppendLogColor(text, colour);
}
void CancellableView::SetStatusBox(std::string_view text, StatusBoxStyle style) {
  if (Passes()) inner_->SetStatusBox(text, style);
}
void CancellableView::StepStarted(JobStep step) {
  if (Passes()) inner_->StepStarted(step);
}
void CancellableView::StepEnded(JobStep step, const JobResult& result) {
  if (Passes()) inner_->StepEnded(step, result);
}
void CancellableView::TransferStarted(const TransferStart& transfer) {
  if (Passes()) inner_->TransferStarted(transfer);
}
void CancellableView::BlockDone(const BlockProgress& block) {
  if (Passes()) inner_->BlockDone(block);
}
void CancellableView::PieceSent(const PieceProgress& piece) {
  if (Passes()) inner_->PieceSent(piece);
}
void CancellableView::ShowPortOpenHint(std::string_view hint) {
  if (Passes()) inner_->ShowPortOpenHint(hint);
}
// Not silenced: the link would otherwise write it to standard error anyway.
bool CancellableView::ReportPortOpenFailure(std::string_view text) {
  // With no inner view this returns false, which leaves the report to the link.
  return inner_ != nullptr && inner_->ReportPortOpenFailure(text);
}
void CancellableView::MarkAreaButton(Flash flash, int mark, uint32_t address) {
  if (Passes()) inner_->MarkAreaButton(flash, mark, address);
}
void CancellableView::EnterBusyState() {
  if (Passes()) inner_->EnterBusyState();
}
void CancellableView::EnterIdleState() {
  if (Passes()) inner_->EnterIdleState();
}
void CancellableView::EnterDisconnectedState() {
  if (Passes()) inner_->EnterDisconnectedState();
}
void CancellableView::SetProgressPosition(int position) {
  if (Passes()) inner_->SetProgressPosition(position);
}
void CancellableView::SetField(ViewField field, std::string_view text) {
  if (Passes()) inner_->SetField(field, text);
}
void CancellableView::SetItemPath(ItemKey item, std::string_view path) {
  if (Passes()) inner_->SetItemPath(item, path);
}
void CancellableView::SetCancelEnabled(bool enabled) {
  if (Passes()) inner_->SetCancelEnabled(enabled);
}
void CancellableView::ShowAppMessage(std::string_view text) {
  if (Passes()) inner_->ShowAppMessage(text);
}
void CancellableView::ShowMessage(std::string_view text, std::string_view caption) {
  if (Passes()) inner_->ShowMessage(text, caption);
}
bool CancellableView::Confirm(std::string_view text, std::string_view caption) {
  // Passes is tested first so a silenced view never opens the dialog; its false then reads as the
  // operator's "no".
  return Passes() && inner_->Confirm(text, caption);
}

bool CancellableView::ConfirmWarning(const WarningDialog& dialog) {
  // Forwards the dialog itself rather than the base class's joined text, so the inner view's own
  // ConfirmWarning decides how to ask.
  return Passes() && inner_->ConfirmWarning(dialog);
}

}  // namespace qnv
