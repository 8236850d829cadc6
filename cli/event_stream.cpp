/*
 * Writes the run as one JSON object per line and mirrors an operator view into that stream.
 * EventStream stamps each event with its kind, the port when one is given, and seconds since the
 * stream was built, then writes the whole line under its mutex. EventView passes each view call on
 * to the view it wraps and emits step, transfer, block, piece and box events; OperationStarted,
 * OperationEnded and SessionEnded only emit, with no wrapped call. ResultFields gives the result
 * fields shared by operation, step and session events.
 */
#include "cli/event_stream.h"

#include <nlohmann/json.hpp>
#include <utility>

#include "cli/exit_codes.h"
#include "link/result_code.h"
#include "platform/clock.h"

namespace qnv::cli {

using json = nlohmann::ordered_json;

namespace {

// A step's name, null for none.
json StepName(JobStep step) {
  const char* name = JobStepName(step);
  // An empty step name becomes JSON null.
  return *name == '\0' ? json(nullptr) : json(name);
}

}  // namespace

namespace {

// `first` and then the result fields.
json WithResult(json first, const JobResult& result) {
  const json fields = ResultFields(result);  // kept alive while its items are walked
  // A result field with a name already in `first` replaces that value.
  for (const auto& [key, value] : fields.items()) first[key] = value;
  return first;
}

}  // namespace

// "t" counts from here, the moment the stream is built, not from when it is opened.
EventStream::EventStream(platform::OutputSink::LostHandler onLost)
    : sink_(std::move(onLost)), startSeconds_(platform::MonotonicSeconds()) {}

platform::OutputOpenResult EventStream::Open(const std::string& target, std::string* error) {
  // "-" opens no file; standard output is used as it is, and this always reports Opened.
  if (target == "-") {
    sink_.UseDescriptor(1, "standard output");
    return platform::OutputOpenResult::Opened;
  }
  return sink_.Open(target, platform::OutputMode::Replace, error);
}

void EventStream::Emit(std::string_view kind, const std::string& port, const json& fields) {
  json event = json::object();
  event["event"] = kind;
  if (!port.empty()) event["port"] = port;
  event["t"] = platform::MonotonicSeconds() - startSeconds_;
  // The stamps come first; a field named "event", "port" or "t" would replace its value in place.
  for (const auto& [key, value] : fields.items()) event[key] = value;
  // Box texts and paths come from files and the phone: a byte that is not
  // UTF-8 is replaced rather than ending the stream.
  std::string line = event.dump(-1, ' ', false, json::error_handler_t::replace);
  line += '\n';
  // Only the write is locked; building and dumping the JSON happen outside it.
  std::lock_guard<std::mutex> lock(mutex_);
  (void)sink_.Write(line);
}

json ResultFields(const JobResult& result) {
  return {{"outcome", JobOutcomeName(result.outcome)},
          {"failed_step", StepName(result.failedStep)},
          {"code", ResultCodeNumber(result.code)},
          {"code_text", ResultCodeText(result.code)},
          {"exit_status", static_cast<int>(ExitStatusOf(result))}};
}

EventView::EventView(OperatorView& inner, EventStream& stream, std::string port)
    : inner_(inner), stream_(stream), port_(std::move(port)) {}

void EventView::OperationStarted(std::string_view words) {
  stream_.Emit("operation_start", port_, {{"operation", words}});
}

void EventView::OperationEnded(std::string_view words, const JobResult& result) {
  stream_.Emit("operation_end", port_, WithResult({{"operation", words}}, result));
}

void EventView::SessionEnded(const JobResult& result, double elapsedSeconds,
                             double predictedSeconds) {
  json fields = ResultFields(result);
  fields["elapsed_s"] = elapsedSeconds;
  fields["predicted_s"] = predictedSeconds;
  stream_.Emit("result", port_, fields);
}

// The event goes out before the wrapped view hears of the step.
void EventView::StepStarted(JobStep step) {
  stream_.Emit("step_start", port_, {{"step", StepName(step)}});
  inner_.StepStarted(step);
}

void EventView::StepEnded(JobStep step, const JobResult& result) {
  json fields = WithResult({{"step", StepName(step)}}, result);
  fields.erase("exit_status");  // a step's result is not the program's
  stream_.Emit("step_end", port_, fields);
  inner_.StepEnded(step, result);
}

void EventView::TransferStarted(const TransferStart& transfer) {
  json fields = {{"file", transfer.fileName}, {"bytes", transfer.bytes}};
  // An address of 0 is written as null.
  fields["address"] = transfer.address != 0 ? json(transfer.address) : json(nullptr);
  fields["data_bytes"] = transfer.dataBytes;
  stream_.Emit("transfer_start", port_, fields);
  inner_.TransferStarted(transfer);
}

void EventView::BlockDone(const BlockProgress& block) {
  stream_.Emit("block", port_,
               {{"address", block.address},
                {"bytes", block.bytes},
                {"units_done", block.unitsDone},
                {"units_total", block.unitsTotal},
                {"read_back", block.readBack}});
  inner_.BlockDone(block);
}

void EventView::PieceSent(const PieceProgress& piece) {
  stream_.Emit("piece", port_,
               {{"address", piece.address},
                {"bytes_done", piece.bytesDone},
                {"bytes_total", piece.bytesTotal}});
  inner_.PieceSent(piece);
}

void EventView::Box(std::string_view kind, std::string_view caption, std::string_view text,
                    const bool* answer) {
  json fields = {{"kind", kind}, {"caption", caption}, {"text", text}};
  // Only questions and warnings carry an answer; messages pass null and get none.
  if (answer != nullptr) fields["answer"] = *answer;
  stream_.Emit("box", port_, fields);
}

void EventView::ShowAppMessage(std::string_view text) {
  inner_.ShowAppMessage(text);
  Box("message", kAppCaption, text, nullptr);
}

void EventView::ShowMessage(std::string_view text, std::string_view caption) {
  inner_.ShowMessage(text, caption);
  Box("message", caption, text, nullptr);
}

bool EventView::Confirm(std::string_view text, std::string_view caption) {
  // The wrapped view asks first, so the box event can carry the answer given.
  const bool yes = inner_.Confirm(text, caption);
  Box("question", caption, text, &yes);
  return yes;
}

bool EventView::ConfirmWarning(const WarningDialog& dialog) {
  const bool yes = inner_.ConfirmWarning(dialog);
  Box("warning", dialog.caption, WarningText(dialog), &yes);
  return yes;
}

}  // namespace qnv::cli
