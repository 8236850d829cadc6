#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "session/operator_view.h"

namespace qnv::test {

// An OperatorView that records every call, for tests of the steps and jobs.
// Calls may come from a worker thread; every accessor returns a copy taken
// under the lock.
//
//   RecordingView view;
//   session.view = &view;
//   ... run the step ...
//   EXPECT_TRUE(view.HasLog("OK\n", LOG_BLUE));
//   EXPECT_EQ(view.States(), (std::vector<std::string>{"busy", "idle"}));
class RecordingView : public OperatorView {
 public:
  // Colour of texts appended with AppendLog (no colour index).
  static constexpr int kPlain = -1;

  struct LogEntry {
    std::string text;
    int colour;  // kPlain or the AppendLogColor index
    bool operator==(const LogEntry&) const = default;
  };
  struct Message {
    std::string text;
    std::string caption;
    bool appBox;  // the application's box (no caption of its own)
    bool operator==(const Message&) const = default;
  };

  void AppendLog(std::string_view text) override;
  void AppendLogColor(std::string_view text, int colour) override;
  void SetStatusBox(std::string_view text, StatusBoxStyle style) override;
  void MarkAreaButton(Flash flash, int mark, uint32_t address) override;
  void EnterBusyState() override;
  void EnterIdleState() override;
  void EnterDisconnectedState() override;
  void TransferStarted(const TransferStart& transfer) override;
  void BlockDone(const BlockProgress& block) override;
  void PieceSent(const PieceProgress& piece) override;
  void SetProgressPosition(int position) override;
  void SetField(ViewField field, std::string_view text) override;
  void SetItemPath(ItemKey item, std::string_view path) override;
  void SetCancelEnabled(bool enabled) override;
  void ShowAppMessage(std::string_view text) override;
  void ShowMessage(std::string_view text, std::string_view caption) override;
  bool Confirm(std::string_view text, std::string_view caption) override;

  // Answer of Confirm (yes by default); every question is recorded.
  void SetConfirmAnswer(bool yes);

  // Everything in call order, one string per call: "log:<text>",
  // "log<colour>:<text>", "box<style>:<text>", "markNor|markNand/<mark>:<hex>",
  // "state:busy|idle|disconnected", "progress:<n>", "text[<field>]:<text>"
  // (the ViewField's name), "path[<command word>]:<path>", "cancel:0|1",
  // "app:<text>", "msg[<caption>]:<text>", "confirm[<caption>]:<text>".
  std::vector<std::string> Calls() const;

  std::vector<LogEntry> Log() const;
  // All log texts joined (index 5 texts go to the unit counter, not here).
  std::string LogText() const;
  // True when one append had exactly this text and colour.
  bool HasLog(std::string_view text, int colour) const;
  size_t CountLog(std::string_view text, int colour) const;

  std::vector<std::pair<std::string, StatusBoxStyle>> StatusBoxes() const;
  std::vector<std::string> States() const;
  std::vector<int> ProgressPositions() const;
  // The typed events, kept apart from Calls() so call sequences stay as the
  // window sees them.
  std::vector<BlockProgress> Blocks() const;
  std::vector<PieceProgress> Pieces() const;
  std::vector<TransferStart> Transfers() const;
  std::vector<Message> Messages() const;
  std::vector<Message> Questions() const;
  // Last text set with SetField, "" if never.
  std::string FieldText(ViewField field) const;
  // Last path set with SetItemPath, "" if never.
  std::string ItemPath(ItemKey item) const;
  // Last unit counter text (AppendLogColor index 5), "" if never.
  std::string UnitCounter() const;

  // Waits (wall clock) until pred(Calls()) holds; false on time-out.
  bool WaitFor(const std::function<bool(const std::vector<std::string>&)>& pred,
               int timeoutMs) const;
  void Clear();

 private:
  void Record(std::string call);

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::string> calls_;
  std::vector<LogEntry> log_;
  std::vector<std::pair<std::string, StatusBoxStyle>> boxes_;
  std::vector<std::string> states_;
  std::vector<int> progress_;
  std::vector<BlockProgress> blocks_;
  std::vector<PieceProgress> pieces_;
  std::vector<TransferStart> transfers_;
  std::vector<Message> messages_;
  std::vector<Message> questions_;
  std::map<ViewField, std::string> fields_;
  std::map<ItemKey, std::string> paths_;
  std::string unitCounter_;
  bool confirmAnswer_ = true;
};

}  // namespace qnv::test
