#pragma once

#include <QDialog>
#include <QFont>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "app/downloader_settings.h"
#include "app/profile_settings_store.h"
#include "app/shown_states.h"
#include "app/window_fonts.h"
#include "app/window_thread_call.h"
#include "items/job_context.h"
#include "session/operator_view.h"

class QButtonGroup;
class QComboBox;
class QLineEdit;
class QProgressBar;
class QTextEdit;
class QTimer;

namespace qnv::app {

class LogView;
class MainWindowLayout;

// The main window (template 102) and the operator view of every job. The
// core calls the OperatorView operations from the worker thread; each is
// carried out on the window thread while the worker waits (see
// WindowThreadCaller), and runs at once when called on the window thread.
// Two kinds of call do not wait: log texts, which the log collects and
// writes a few milliseconds later, and a state the window already shows.
class CDownloaderDlg : public QDialog, public OperatorView {
  Q_OBJECT
 public:
  // An empty settingsPath means the file named after the executable in the
  // user's configuration folder.
  explicit CDownloaderDlg(std::string settingsPath = {}, QWidget* parent = nullptr);
  ~CDownloaderDlg() override;

  // Start-up of the window: settings, fonts, timer, disconnected state.
  // Call once, after the jobs layer has installed its handlers.
  void OnInitDialog();

  // --- OperatorView ---
  void AppendLog(std::string_view text) override;
  void AppendLogColor(std::string_view text, int colour) override;
  void SetStatusBox(std::string_view text, StatusBoxStyle style) override;
  void MarkAreaButton(Flash flash, int mark, uint32_t address) override;
  void EnterBusyState() override;
  void EnterIdleState() override;
  void EnterDisconnectedState() override;
  void SetProgressPosition(int position) override;
  void SetField(ViewField field, std::string_view text) override;
  void SetItemPath(ItemKey item, std::string_view path) override;
  void SetCancelEnabled(bool enabled) override;
  void ShowAppMessage(std::string_view text) override;
  void ShowMessage(std::string_view text, std::string_view caption) override;
  bool Confirm(std::string_view text, std::string_view caption) override;
  bool ConfirmWarning(const WarningDialog& dialog) override;
  // The window has no standard error to show: the hint goes into the log.
  void ShowPortOpenHint(std::string_view hint) override;

  // --- Seams for the jobs layer (all on the window thread) ---
  using Handler = std::function<void()>;
  // Click of a button by its number: job buttons, Cancel, Disconnect, file
  // choosers, INFO buttons. Without a handler a click does nothing.
  void SetClickHandler(int controlId, Handler handler);
  // Text change of the two start address boxes (1008, 1013).
  void SetTextChangedHandler(int controlId, Handler handler);
  // Called at start-up where the progress callbacks are installed.
  // Called when the window closes (and from the destructor): must cancel a
  // running job and wait for its worker to end.
  Handler stopRunningJob;
  // Whether a worker runs (between the steps of a sequence the window is not
  // busy, yet the worker still reads the choices). Without it: the busy state.
  std::function<bool()> isJobRunning;
  // Gets every text the log takes, on the thread that appends it, in the
  // log's order (the session log). Set before any job runs.
  std::function<void(std::string_view)> onLogText;

  // The operator's choices and the job members, shared with the jobs.
  JobContext& Context() { return context_; }
  DownloaderSettings& Settings() { return settings_; }
  const WindowFonts& Fonts() const { return fonts_; }
  // "YYYYMMDD", rebuilt every second; safe from any thread.
  std::string CurrentDateText() const;

  // Data exchange: the item group, the option check boxes, the comm type and
  // the COM box into the context, and back into the controls. Clicks keep the
  // context in step while no job runs; a job button calls this before it
  // starts its worker.
  void ReadControlsIntoContext();
  void ShowContextInControls();
  // The item's path box and its path in the context together (the way the
  // choosers set paths).
  void SetPathBox(ItemKey key, const std::string& path);
  // A file-open / file-save dialog; filter in the "Text (*.x)|*.x|...||"
  // form. Empty when the operator cancels.
  std::string ChooseOpenFile(std::string_view filter, std::string_view initialPath,
                             std::string_view initialFolder = {}, bool mustExist = false);
  std::string ChooseSaveFile(std::string_view filter, std::string_view initialPath);

  // A control by its number (nullptr when there is none).
  QWidget* Control(int controlId) const;
  template <class T>
  T* ControlAs(int controlId) const {
    return qobject_cast<T*>(Control(controlId));
  }
  LogView* Log() const { return log_; }
  // Calls from other threads that waited for the window thread so far.
  uint64_t WindowThreadWaits() const { return caller_.WaitedCalls(); }
  bool IsBusy() const { return busy_; }
  bool JobActive() const { return busy_ || (isJobRunning && isJobRunning()); }

  // The PortsDialog of "Ports..." while it is open (tests answer it).
  std::function<void(class PortsDialog&)> portsDialogShown;

  // The timer's work: date text and title. Public so tests need not wait.
  void OnTimerTick();

 protected:
  void done(int result) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  friend class MainWindowLayout;
  void BuildControls();
  template <class W>
  W* Register(int controlId, W* widget);
  void ConnectHandlers();
  void Dispatch(int controlId);
  void ShowAbout();

  void OnComSelChange(int index);
  // The COM box's names with the device of each mapped one beside it.
  void ShowPortMapInComBox();
  // "Ports...": edits the port map; OK stores it and applies it at once.
  void EditPortMap();
  void OnBaudSelChange(int index);
  void OnCableClicked(Cable cable);
  void OnItemOrOptionClicked();
  // After a job: the choices made while it ran reach the context.
  void SyncChoicesAfterJob();
  void StopJobAndShutDown();

  // Carried out on the window thread (DoAppend: the log part on any thread).
  void DoAppend(std::string_view text, int colour, bool automatic);
  void DoSetStatusBox(const QString& text, StatusBoxStyle style);
  // Text of any of the window's boxes, buttons or labels by its number.
  void SetControlText(int controlId, std::string_view text);
  void DoEnterBusy();
  void DoEnterIdle();
  void DoEnterDisconnected();
  void SetEnabled(std::initializer_list<int> ids, bool enabled);
  void RestoreAreaFonts();
  void ResetProgressAndFileBoxes();

  JobContext context_;
  DownloaderSettings settings_;
  ProfileSettingsStore settingsStore_{settings_.Path()};
  WindowFonts fonts_;
  WindowThreadCaller caller_{this, context_.cancel};
  ShownStates shown_;
  std::map<int, QWidget*> controls_;
  std::map<int, Handler> clickHandlers_;
  std::map<int, Handler> textChangedHandlers_;

  LogView* log_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QComboBox* comBox_ = nullptr;
  QComboBox* baudBox_ = nullptr;
  QButtonGroup* itemGroup_ = nullptr;
  QButtonGroup* cableGroup_ = nullptr;
  QTimer* timer_ = nullptr;

  int hwEcc_ = 0;
  bool busy_ = false;
  // Choices made while a job ran, not yet in the context.
  bool choicesPending_ = false;
  bool shutDown_ = false;
  mutable std::mutex dateMutex_;
  std::string dateText_;
};

}  // namespace qnv::app
