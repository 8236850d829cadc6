#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "session/item_key.h"
#include "session/job_outcome.h"

namespace qnv {

// The application's name as the operator sees it: the caption of its own
// message boxes (ShowAppMessage), which have none of their own.
inline constexpr std::string_view kAppCaption = "QNV-QM48 Downloader";

// Colour indices of AppendLogColor.
enum LogColour : int {
  LOG_BLACK = 0,
  LOG_MARK_BLUE = 1,  // loader progress marks
  LOG_RED_UNUSED = 2,
  LOG_BLUE = 3,         // successes
  LOG_RED = 4,          // headings, failures, summaries
  LOG_UNIT_COUNTER = 5  // not a colour: the text replaces the unit counter box
};

// The boxes the core writes text into. Each front end decides where (and
// whether) it shows them.
enum class ViewField {
  FileSize,          // size of the file being written
  Checksum,          // checksum of the chosen file
  FileName,          // name of the file being written or read back
  UnitCounter,       // units of the job done so far, of all
  DownloadCount,     // downloads counted so far
  ConnectionStatus,  // state of the link to the phone
  NorStatus,         // NOR flash status box, as plain text
  NandStatus,        // NAND flash status box, as plain text
};

// Which status box SetStatusBox writes, and in which style.
enum class StatusBoxStyle : int {
  NorBlue = 1,
  NandBlue = 2,
  NorRed = 3,
  NandRed = 4,
};

// The flash whose box a style writes; none for a style outside the four.
constexpr std::optional<Flash> StatusBoxFlash(StatusBoxStyle style) {
  switch (style) {
    case StatusBoxStyle::NorBlue:
    case StatusBoxStyle::NorRed:
      return Flash::Nor;
    case StatusBoxStyle::NandBlue:
    case StatusBoxStyle::NandRed:
      return Flash::Nand;
  }
  return std::nullopt;
}

// A block of a transfer that is done, with the job's progress units after
// it. Front ends draw progress from this, never from the log lines.
struct BlockProgress {
  uint32_t address = 0;  // flash address of the block
  uint32_t bytes = 0;    // its length (0 when the engine does not say)
  int32_t unitsDone = 0;
  int32_t unitsTotal = 0;  // 0 when the job counts no units
  bool readBack = false;   // a dump block rather than a written one
};

// A piece (at most 1 KiB) of a written block went out: how far the transfer
// has come in the data bytes it sends. `bytesDone` never goes back (a block
// sent again counts once) and never passes `bytesTotal`.
struct PieceProgress {
  uint32_t address = 0;     // flash address of the block
  uint64_t bytesDone = 0;   // data bytes of the transfer sent so far
  uint64_t bytesTotal = 0;  // data bytes the transfer sends in all
};

// A step is about to write a file: the front end's progress starts here.
struct TransferStart {
  std::string fileName;  // the name shown in the Filename box
  uint64_t bytes = 0;    // the size shown in the File Size box
  uint32_t address = 0;  // flash address; 0 when the file's sections carry their own
  // The data bytes the transfer sends: a section image's sections without
  // their headers, the whole-flash image's blocks with their spare bytes,
  // otherwise the file. 0 when not known.
  uint64_t dataBytes = 0;
};

// One line of the operator's instructions that the disconnected state
// writes into the log, with its colour.
struct InstructionLine {
  const char* text;
  int colour;
};
inline constexpr InstructionLine kDisconnectedInstructions[] = {
    {"\n * How to use Download Mode", LOG_RED},
    {"\n    1. Turn off the target phone!!!", LOG_BLACK},
    {"\n    2. Select COM Port(USB or UART) , Baud Rate.", LOG_BLACK},
    {"\n    3. Push the Start Button.", LOG_BLACK},
    {"\n    4. Turn on the target phone!!!\n", LOG_BLACK},
};

// One of the small warning dialogs in front of an erase, a format or the
// boot-loader download: a caption, lines of text in one font, a default
// "OK" and a "Cancel" button.
struct WarningDialog {
  int templateId;  // the window's dialog template; 0 for none of its own
  const char* caption;
  const char* const* lines;
  int lineCount;
  const char* fontFamily;
  int pointSize;
};

// The lines of a warning joined by line breaks.
inline std::string WarningText(const WarningDialog& dialog) {
  std::string text;
  for (int i = 0; i < dialog.lineCount; ++i) {
    if (i != 0) text += "\n";
    text += dialog.lines[i];
  }
  return text;
}

// Everything the core tells or asks the operator. The Qt window, the command
// line and test fakes implement it. Calls come from the job's worker thread
// (and sometimes the window thread); a call returns once it has been carried
// out, so a dialog's answer is known on return.
class OperatorView {
 public:
  virtual ~OperatorView() = default;

  // Log: text appended exactly as given, carrying its own line breaks.
  virtual void AppendLog(std::string_view text) = 0;
  virtual void AppendLogColor(std::string_view text, int colour) = 0;

  // Status boxes: the NOR or the NAND box, in blue or red; a style outside
  // the four writes nothing.
  virtual void SetStatusBox(std::string_view text, StatusBoxStyle style) = 0;
  // The block at `address` of `flash` is being written: the item whose area
  // holds it shows mark 0 or 1 (alternating per block); see the area table.
  virtual void MarkAreaButton(Flash flash, int mark, uint32_t address) = 0;

  // Control states.
  virtual void EnterBusyState() = 0;
  virtual void EnterIdleState() = 0;
  virtual void EnterDisconnectedState() = 0;

  // A step of a job begins (the connect, an item's write, an erase, a dump)
  // and ends with its result; a failed result may name a step inside it
  // (the flash driver's download). Views that show no steps ignore them.
  virtual void StepStarted(JobStep /*step*/) {}
  virtual void StepEnded(JobStep /*step*/, const JobResult& /*result*/) {}
  // A step starts writing a file (after its File Size and Filename boxes).
  virtual void TransferStarted(const TransferStart& /*transfer*/) {}
  // A block is done (after its log line). Views that draw no progress may
  // ignore it.
  virtual void BlockDone(const BlockProgress& /*block*/) {}
  // A piece of a written block went out (before its block is done). Views
  // that draw progress per block ignore it.
  virtual void PieceSent(const PieceProgress& /*piece*/) {}

  // Progress bar position, 0..100 (a dump may pass 100).
  virtual void SetProgressPosition(int position) = 0;
  // Text of one of the boxes the core fills.
  virtual void SetField(ViewField field, std::string_view text) = 0;
  // The path an item's file row shows.
  virtual void SetItemPath(ItemKey item, std::string_view path) = 0;
  // Whether the operator can cancel the running job now.
  virtual void SetCancelEnabled(bool enabled) = 0;

  // The application's message box (OK button, no caption of its own).
  virtual void ShowAppMessage(std::string_view text) = 0;
  // The main window's message box with a caption and an OK button.
  virtual void ShowMessage(std::string_view text, std::string_view caption) = 0;
  // A yes/no question; true for yes.
  virtual bool Confirm(std::string_view text, std::string_view caption) = 0;
  // What the operator can do about a port that did not open (join the
  // device's group, close the program holding it): lines without a final
  // line break, after the step's own failure text. The failed open has
  // reported them already (ReportPortOpenFailure), so a view whose operator
  // reads standard error ignores them.
  virtual void ShowPortOpenHint(std::string_view /*hint*/) {}
  // A port that did not open, the moment it failed: the system's text, then
  // (the first time the link fails that way) the lines that say what to do,
  // without a final line break. True when the view has written it where its
  // operator reads standard error; false leaves it to the link, which
  // writes it to standard error itself.
  virtual bool ReportPortOpenFailure(std::string_view /*text*/) { return false; }
  // A warning dialog; true for "OK". Views without dialogs of their own ask
  // it as a yes/no question.
  virtual bool ConfirmWarning(const WarningDialog& dialog) {
    return Confirm(WarningText(dialog), dialog.caption);
  }
};

}  // namespace qnv
