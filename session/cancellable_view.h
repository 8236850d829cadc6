#pragma once

#include "platform/cancel.h"
#include "session/operator_view.h"

namespace qnv {

// Passes every call to the front end's view until the running job is
// cancelled; from then on every call is dropped (a question answers "no"),
// so a cancelled job can neither log nor show anything while it unwinds.
class CancellableView final : public OperatorView {
 public:
  // `cancel`: the session's stop request, which silences the view.
  void SetInner(OperatorView* inner, const platform::CancelToken* cancel) {
    inner_ = inner;
    cancel_ = cancel;
  }
  OperatorView* Inner() const { return inner_; }

  void AppendLog(std::string_view text) override;
  void AppendLogColor(std::string_view text, int colour) override;
  void SetStatusBox(std::string_view text, StatusBoxStyle style) override;
  void MarkAreaButton(Flash flash, int mark, uint32_t address) override;
  void EnterBusyState() override;
  void EnterIdleState() override;
  void EnterDisconnectedState() override;
  void StepStarted(JobStep step) override;
  void StepEnded(JobStep step, const JobResult& result) override;
  void TransferStarted(const TransferStart& transfer) override;
  void BlockDone(const BlockProgress& block) override;
  void PieceSent(const PieceProgress& piece) override;
  void SetProgressPosition(int position) override;
  void SetField(ViewField field, std::string_view text) override;
  void SetItemPath(ItemKey item, std::string_view path) override;
  void SetCancelEnabled(bool enabled) override;
  void ShowAppMessage(std::string_view text) override;
  void ShowMessage(std::string_view text, std::string_view caption) override;
  void ShowPortOpenHint(std::string_view hint) override;
  bool ReportPortOpenFailure(std::string_view text) override;
  bool Confirm(std::string_view text, std::string_view caption) override;
  bool ConfirmWarning(const WarningDialog& dialog) override;

 private:
  bool Passes() const;
  OperatorView* inner_ = nullptr;
  const platform::CancelToken* cancel_ = nullptr;
};

}  // namespace qnv
