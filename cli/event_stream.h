#pragma once

#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "platform/output_sink.h"
#include "session/job_outcome.h"
#include "session/operator_view.h"

namespace qnv::cli {

// The --events output for programs on a factory line: one JSON object per
// line, each with "event" (its kind), "port" (the port as given; absent for
// the station's own events) and "t" (seconds since the run began, from the
// monotonic clock). A line is handed to the system whole, so a reader never
// sees half an event. A write that fails loses the stream, never the job.
// Safe to call from several threads.
class EventStream {
 public:
  explicit EventStream(platform::OutputSink::LostHandler onLost = {});

  // "-" for standard output, else a file as platform::OutputSink::Open
  // takes it (created or replaced).
  platform::OutputOpenResult Open(const std::string& target, std::string* error);
  bool IsOpen() const { return sink_.IsOpen(); }

  // Writes one event of `kind` with `fields` (a JSON object) for `port`
  // ("" for none). Texts that are not UTF-8 have their bad bytes replaced.
  void Emit(std::string_view kind, const std::string& port, const nlohmann::ordered_json& fields);

 private:
  std::mutex mutex_;
  platform::OutputSink sink_;
  const double startSeconds_;
};

// The fields of a result event: the outcome, the failed step, the result
// code with its text, and the exit status the result gives.
nlohmann::ordered_json ResultFields(const JobResult& result);

// One port's session as events: passes every call on to the view it wraps
// and writes the steps, transfers, pieces, blocks and boxes into the stream.
class EventView final : public OperatorView {
 public:
  EventView(OperatorView& inner, EventStream& stream, std::string port);

  // An operation of the command line begins and ends (`words` as typed).
  void OperationStarted(std::string_view words);
  void OperationEnded(std::string_view words, const JobResult& result);
  // How the port's session ended, with its wall-clock time and the time
  // its plan predicted (0 for none).
  void SessionEnded(const JobResult& result, double elapsedSeconds, double predictedSeconds = 0);

  void AppendLog(std::string_view text) override { inner_.AppendLog(text); }
  void AppendLogColor(std::string_view text, int colour) override {
    inner_.AppendLogColor(text, colour);
  }
  void SetStatusBox(std::string_view text, StatusBoxStyle style) override {
    inner_.SetStatusBox(text, style);
  }
  void MarkAreaButton(Flash flash, int mark, uint32_t address) override {
    inner_.MarkAreaButton(flash, mark, address);
  }
  void EnterBusyState() override { inner_.EnterBusyState(); }
  void EnterIdleState() override { inner_.EnterIdleState(); }
  void EnterDisconnectedState() override { inner_.EnterDisconnectedState(); }
  void SetProgressPosition(int position) override { inner_.SetProgressPosition(position); }
  void SetField(ViewField field, std::string_view text) override { inner_.SetField(field, text); }
  void SetItemPath(ItemKey item, std::string_view path) override { inner_.SetItemPath(item, path); }
  void SetCancelEnabled(bool enabled) override { inner_.SetCancelEnabled(enabled); }
  void ShowPortOpenHint(std::string_view hint) override { inner_.ShowPortOpenHint(hint); }
  bool ReportPortOpenFailure(std::string_view text) override {
    return inner_.ReportPortOpenFailure(text);
  }

  void StepStarted(JobStep step) override;
  void StepEnded(JobStep step, const JobResult& result) override;
  void TransferStarted(const TransferStart& transfer) override;
  void BlockDone(const BlockProgress& block) override;
  void PieceSent(const PieceProgress& piece) override;
  void ShowAppMessage(std::string_view text) override;
  void ShowMessage(std::string_view text, std::string_view caption) override;
  bool Confirm(std::string_view text, std::string_view caption) override;
  bool ConfirmWarning(const WarningDialog& dialog) override;

 private:
  void Box(std::string_view kind, std::string_view caption, std::string_view text,
           const bool* answer);

  OperatorView& inner_;
  EventStream& stream_;
  const std::string port_;
};

}  // namespace qnv::cli
