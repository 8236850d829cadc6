/*
 * Records every OperatorView call made by the code under test. Each override locks one mutex,
 * keeps its data in its own container, and most also append one descriptive string through Record,
 * which wakes any WaitFor. Accessors copy under that same lock, so a test thread may read while a
 * worker thread keeps calling. Clear empties every record but keeps the chosen Confirm answer.
 */
#include "tests/support/recording_view.h"

#include <chrono>
#include <cstdio>

#include "items/download_items.h"

namespace qnv::test {
namespace {

// Spells the enumerator for call strings; a value matching no case gives "?".
const char* FieldName(ViewField field) {
  switch (field) {
    case ViewField::FileSize:
      return "FileSize";
    case ViewField::Checksum:
      return "Checksum";
    case ViewField::FileName:
      return "FileName";
    case ViewField::UnitCounter:
      return "UnitCounter";
    case ViewField::DownloadCount:
      return "DownloadCount";
    case ViewField::ConnectionStatus:
      return "ConnectionStatus";
    case ViewField::NorStatus:
      return "NorStatus";
    case ViewField::NandStatus:
      return "NandStatus";
  }
  return "?";
}

}  // namespace

// Every caller already holds mutex_, which this needs because calls_ is shared with Calls and with
// WaitFor's predicate; notify_all makes each waiting WaitFor test its predicate again.
void RecordingView::Record(std::string call) {
  calls_.push_back(std::move(call));
  changed_.notify_all();
}

void RecordingView::AppendLog(std::string_view text) {
  std::lock_guard<std::mutex> lock(mutex_);
  log_.push_back({std::string(text), kPlain});
  Record("log:" + std::string(text));
}

void RecordingView::AppendLogColor(std::string_view text, int colour) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Unit counter texts replace the stored counter instead of joining log_, so LogText and CountLog
  // never see them, though the call string still records them with their colour number.
  if (colour == LOG_UNIT_COUNTER) {
    unitCounter_ = std::string(text);
  } else {
    log_.push_back({std::string(text), colour});
  }
  Record("log" + std::to_string(colour) + ":" + std::string(text));
}

void RecordingView::SetStatusBox(std::string_view text, StatusBoxStyle style) {
  std::lock_guard<std::mutex> lock(mutex_);
  boxes_.emplace_back(std::string(text), style);
  Record("box" + std::to_string(static_cast<int>(style)) + ":" + std::string(text));
}

void RecordingView::MarkAreaButton(Flash flash, int mark, uint32_t address) {
  std::lock_guard<std::mutex> lock(mutex_);
  char hex[16];
  // Upper-case hex without a prefix, e.g. 0x1F000 becomes "1F000"; 16 bytes hold the eight digits
  // of any 32-bit address.
  std::snprintf(hex, sizeof hex, "%X", address);
  Record(std::string(flash == Flash::Nor ? "markNor/" : "markNand/") + std::to_string(mark) + ":" +
         hex);
}

void RecordingView::EnterBusyState() {
  std::lock_guard<std::mutex> lock(mutex_);
  states_.push_back("busy");
  Record("state:busy");
}

void RecordingView::EnterIdleState() {
  std::lock_guard<std::mutex> lock(mutex_);
  states_.push_back("idle");
  Record("state:idle");
}

void RecordingView::EnterDisconnectedState() {
  std::lock_guard<std::mutex> lock(mutex_);
  states_.push_back("disconnected");
  Record("state:disconnected");
}

// The three progress events skip Record, so they add no call string and do not wake WaitFor.
void RecordingView::TransferStarted(const TransferStart& transfer) {
  std::lock_guard<std::mutex> lock(mutex_);
  transfers_.push_back(transfer);
}

void RecordingView::BlockDone(const BlockProgress& block) {
  std::lock_guard<std::mutex> lock(mutex_);
  blocks_.push_back(block);
}

void RecordingView::PieceSent(const PieceProgress& piece) {
  std::lock_guard<std::mutex> lock(mutex_);
  pieces_.push_back(piece);
}

std::vector<PieceProgress> RecordingView::Pieces() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return pieces_;
}

std::vector<BlockProgress> RecordingView::Blocks() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return blocks_;
}

std::vector<TransferStart> RecordingView::Transfers() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return transfers_;
}

void RecordingView::SetProgressPosition(int position) {
  std::lock_guard<std::mutex> lock(mutex_);
  progress_.push_back(position);
  Record("progress:" + std::to_string(position));
}

void RecordingView::SetField(ViewField field, std::string_view text) {
  std::lock_guard<std::mutex> lock(mutex_);
  fields_[field] = std::string(text);
  Record("text[" + std::string(FieldName(field)) + "]:" + std::string(text));
}

void RecordingView::SetItemPath(ItemKey item, std::string_view path) {
  std::lock_guard<std::mutex> lock(mutex_);
  paths_[item] = std::string(path);
  // The call string is keyed by the item's command word from ItemInfo, while paths_ is keyed by
  // the item itself.
  Record("path[" + std::string(ItemInfo(item).commandWord) + "]:" + std::string(path));
}

// Only the call string records this; no accessor returns the enabled flag.
void RecordingView::SetCancelEnabled(bool enabled) {
  std::lock_guard<std::mutex> lock(mutex_);
  Record(std::string("cancel:") + (enabled ? "1" : "0"));
}

void RecordingView::ShowAppMessage(std::string_view text) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Marked as the application's box, with an empty caption.
  messages_.push_back({std::string(text), "", true});
  Record("app:" + std::string(text));
}

void RecordingView::ShowMessage(std::string_view text, std::string_view caption) {
  std::lock_guard<std::mutex> lock(mutex_);
  messages_.push_back({std::string(text), std::string(caption), false});
  Record("msg[" + std::string(caption) + "]:" + std::string(text));
}

// The question is recorded before the stored answer is returned, so a refused question still
// appears in Questions().
bool RecordingView::Confirm(std::string_view text, std::string_view caption) {
  std::lock_guard<std::mutex> lock(mutex_);
  questions_.push_back({std::string(text), std::string(caption), false});
  Record("confirm[" + std::string(caption) + "]:" + std::string(text));
  return confirmAnswer_;
}

void RecordingView::SetConfirmAnswer(bool yes) {
  std::lock_guard<std::mutex> lock(mutex_);
  confirmAnswer_ = yes;
}

std::vector<std::string> RecordingView::Calls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

std::vector<RecordingView::LogEntry> RecordingView::Log() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return log_;
}

std::string RecordingView::LogText() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string all;
  for (const LogEntry& entry : log_) all += entry.text;
  return all;
}

// Needs an exact match of both text and colour within one append; a text split over two appends
// matches neither part.
bool RecordingView::HasLog(std::string_view text, int colour) const {
  return CountLog(text, colour) > 0;
}

size_t RecordingView::CountLog(std::string_view text, int colour) const {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t count = 0;
  for (const LogEntry& entry : log_) {
    if (entry.text == text && entry.colour == colour) ++count;
  }
  return count;
}

std::vector<std::pair<std::string, StatusBoxStyle>> RecordingView::StatusBoxes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return boxes_;
}

std::vector<std::string> RecordingView::States() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return states_;
}

std::vector<int> RecordingView::ProgressPositions() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return progress_;
}

std::vector<RecordingView::Message> RecordingView::Messages() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return messages_;
}

std::vector<RecordingView::Message> RecordingView::Questions() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return questions_;
}

std::string RecordingView::FieldText(ViewField field) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = fields_.find(field);
  return it == fields_.end() ? std::string() : it->second;
}

std::string RecordingView::ItemPath(ItemKey item) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = paths_.find(item);
  return it == paths_.end() ? std::string() : it->second;
}

std::string RecordingView::UnitCounter() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return unitCounter_;
}

// wait_for tests pred under the lock before waiting, so an already satisfied predicate returns
// true at once. pred then runs after each Record; since mutex_ is held throughout, pred must use
// only the vector it is given and not this object's accessors, which would lock the non-recursive
// mutex again.
bool RecordingView::WaitFor(const std::function<bool(const std::vector<std::string>&)>& pred,
                            int timeoutMs) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return pred(calls_); });
}

// confirmAnswer_ is left as set, so a test's chosen answer survives Clear.
void RecordingView::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.clear();
  log_.clear();
  boxes_.clear();
  states_.clear();
  progress_.clear();
  blocks_.clear();
  pieces_.clear();
  transfers_.clear();
  messages_.clear();
  questions_.clear();
  fields_.clear();
  paths_.clear();
  unitCounter_.clear();
}

}  // namespace qnv::test
