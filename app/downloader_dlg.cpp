/*
 * Builds and drives the main download window, which owns the job context, the settings file and
 * every control, each found by its number in one map. The constructor creates the controls and
 * wires their signals. OnInitDialog must follow, after the jobs layer has installed its click and
 * text handlers: it restores the stored choices, starts the one-second timer and enters the
 * disconnected state. Button clicks go through Dispatch to those handlers. Item, option and cable
 * clicks copy the controls into the context, or wait for SyncChoicesAfterJob while a job is
 * active.
 */
#include "app/downloader_dlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include "app/app_icon.h"
#include "app/control_ids.h"
#include "app/dialog_units.h"
#include "app/info_dialogs.h"
#include "app/item_controls.h"
#include "app/log_view.h"
#include "app/ports_dialog.h"
#include "app/title_text.h"
#include "platform/clock.h"
#include "platform/port_discovery.h"
#include "platform/port_names.h"
#include "platform/text_format.h"

namespace qnv::app {

namespace {

// Valid ranges for stored indices: a COM index must be 0..49 and a baud index 0..2, or the stored
// value is ignored.
constexpr int kComEntries = 50;
constexpr int kBaudEntries = 3;

// "Text (*.x)|*.x|All (*.*)|*.*||" as a Qt filter list.
QString QtFilter(std::string_view filter) {
  // SkipEmptyParts drops the empty pieces of the closing "||"; the rest alternate description,
  // patterns.
  const QStringList parts = QString::fromUtf8(filter.data(), static_cast<qsizetype>(filter.size()))
                                .split(QLatin1Char('|'), Qt::SkipEmptyParts);
  QStringList entries;
  // Pairs are taken two at a time, and an unpaired last piece is dropped. For example, "Text
  // (*.x)|*.x|All (*.*)|*.*||" gives "Text (*.x);;All (*.*)".
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString patterns = parts[i + 1];
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    const QString description = parts[i];
    // A description that already carries "(...)" is cut back to the text before it, so the
    // patterns are not shown twice; "a;b" patterns become "a b", Qt's separator.
    entries << (description.contains(QLatin1Char('('))
                    ? description.section(QLatin1Char('('), 0, 0).trimmed()
                    : description) +
                   QStringLiteral(" (") + patterns + QLatin1Char(')');
  }
  return entries.join(QStringLiteral(";;"));
}

QString FromStd(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

CDownloaderDlg::CDownloaderDlg(std::string settingsPath, QWidget* parent)
    : QDialog(parent),
      settings_(settingsPath.empty() ? DownloaderSettings::DefaultPath()
                                     : std::move(settingsPath)) {
  // The object name is the template number, just as each control's name is its control number.
  setObjectName(QStringLiteral("102"));
  setWindowTitle(QString::fromLatin1(kWindowCaption));
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  setFont(TemplateFont(QStringLiteral("Tahoma"), 8));
  context_.view = this;
  context_.settings = &settingsStore_;
  // Until the settings say otherwise: COM1, 115K.
  context_.comPortIndex = 0;
  context_.speedIndex = 0;
  context_.downloadChoice = -1;
  context_.cable = Cable::None;

  // The font must be set before DialogUnits reads it, because the fixed size of 337x310 units is
  // measured in Tahoma 8.
  BuildControls();
  ConnectHandlers();
  const DialogUnits du(font());
  setFixedSize(du.Size(337, 310));
}

CDownloaderDlg::~CDownloaderDlg() {
  StopJobAndShutDown();
}

void CDownloaderDlg::OnInitDialog() {
  // Icons (the About item lives in the window's context menu).
  setWindowIcon(ApplicationIcon());

  // Stored choices; a stored USB port wins over the UART port because the
  // window starts with the USB cable.
  platform::SetPortMap(settings_.ReadPortMap());
  ShowPortMapInComBox();
  auto validPort = [](int index, int fallback) {
    return (index >= 0 && index < kComEntries) ? index : fallback;
  };
  // The UART index is applied first and the USB index second, so the USB one is what the box
  // keeps; each out-of-range value falls back to the index already held.
  context_.comPortIndex =
      validPort(settings_.ReadInt(DownloaderSettings::kUartPort, context_.comPortIndex),
                context_.comPortIndex);
  comBox_->setCurrentIndex(context_.comPortIndex);
  context_.comPortIndex =
      validPort(settings_.ReadInt(DownloaderSettings::kUsbPort, context_.comPortIndex),
                context_.comPortIndex);
  comBox_->setCurrentIndex(context_.comPortIndex);
  const int baud = settings_.ReadInt(DownloaderSettings::kBaudRate, context_.speedIndex);
  context_.speedIndex = (baud >= 0 && baud < kBaudEntries) ? baud : context_.speedIndex;
  baudBox_->setCurrentIndex(context_.speedIndex);
  // SetField is the OperatorView call, so the count shows through the same path the jobs use.
  context_.downloadCount = settings_.ReadDownloadCount();
  SetField(ViewField::DownloadCount, std::to_string(context_.downloadCount));

  hwEcc_ = 0;
  Control(ctl::LOG)->setEnabled(true);
  Control(ctl::UNIT_COUNTER)->setEnabled(true);
  Control(ctl::CANCEL)->setEnabled(false);

  SetStatusBox("  Disconnect", StatusBoxStyle::NandRed);
  SetStatusBox("  Disconnect", StatusBoxStyle::NorRed);

  context_.progress.totalElapsedSeconds = 0.0;
  context_.manualStartAddress = 0;
  SetControlText(ctl::ADDRESS_NOR, "0");
  SetControlText(ctl::ADDRESS_NAND, "0");
  context_.connected = false;

  SetPathBox(ItemKey::ImageSet, settings_.ReadString(ItemInfo(ItemKey::ImageSet).settingsKey));
  context_.contentListCodePage =
      settings_.ReadString(DownloaderSettings::kContentListCodePage, context_.contentListCodePage);
  context_.verify = settings_.ReadInt(DownloaderSettings::kVerifyAfterWrite, 0) != 0;

  fonts_ = WindowFonts::Create();
  Control(ctl::D583)->setFont(fonts_.d583);
  Control(ctl::START)->setFont(fonts_.start);
  Control(ctl::TIME_BOX)->setFont(fonts_.timeBox);
  RestoreAreaFonts();

  timer_ = new QTimer(this);
  timer_->setInterval(1000);
  connect(timer_, &QTimer::timeout, this, &CDownloaderDlg::OnTimerTick);
  timer_->start();

  // The cable is set before ShowContextInControls so that the USB radio comes up checked;
  // ReadControlsIntoContext would otherwise read -1 from an empty group.
  context_.cable = Cable::Usb;
  ShowContextInControls();

  EnterDisconnectedState();
}

void CDownloaderDlg::ConnectHandlers() {
  // Every push button routes its click through Dispatch by number. The handler is looked up at
  // click time, so handlers installed later with SetClickHandler still take effect.
  for (const auto& [id, widget] : controls_) {
    auto* push = qobject_cast<QPushButton*>(widget);
    if (!push) continue;
    const int controlId = id;
    connect(push, &QPushButton::clicked, this, [this, controlId] { Dispatch(controlId); });
  }
  for (int id : {ctl::ADDRESS_NOR, ctl::ADDRESS_NAND}) {
    auto* box = ControlAs<QLineEdit>(id);
    connect(box, &QLineEdit::textChanged, this, [this, id] {
      auto it = textChangedHandlers_.find(id);
      if (it != textChangedHandlers_.end() && it->second) it->second();
    });
  }
  // The activated signal fires only on an operator's choice, so the programmatic setCurrentIndex
  // calls in OnInitDialog and OnCableClicked write no settings. The tool tip follows every change,
  // whatever its cause.
  connect(comBox_, &QComboBox::activated, this, &CDownloaderDlg::OnComSelChange);
  connect(comBox_, &QComboBox::currentIndexChanged, this,
          [this] { comBox_->setToolTip(comBox_->currentText()); });
  connect(baudBox_, &QComboBox::activated, this, &CDownloaderDlg::OnBaudSelChange);
  // The clicked button's id in the cable group is taken as the Cable value.
  connect(cableGroup_, &QButtonGroup::idClicked, this,
          [this](int id) { OnCableClicked(static_cast<Cable>(id)); });
  connect(itemGroup_, &QButtonGroup::idClicked, this, [this] { OnItemOrOptionClicked(); });
  for (int id : {ctl::INCLUDE_CALSET, ctl::AUTO_ALL_DOWNLOAD, ctl::REBOOT, ctl::INCLUDE_BOOTLOADER,
                 ctl::HW_ECC}) {
    connect(ControlAs<QCheckBox>(id), &QCheckBox::clicked, this,
            [this] { OnItemOrOptionClicked(); });
  }
  // The verify choice is kept in the settings file as soon as it changes.
  connect(ControlAs<QCheckBox>(ctl::VERIFY_AFTER_WRITE), &QCheckBox::clicked, this,
          [this](bool checked) {
            settings_.WriteInt(DownloaderSettings::kVerifyAfterWrite, checked ? 1 : 0);
            OnItemOrOptionClicked();
          });
}

void CDownloaderDlg::SetClickHandler(int controlId, Handler handler) {
  clickHandlers_[controlId] = std::move(handler);
}

void CDownloaderDlg::SetTextChangedHandler(int controlId, Handler handler) {
  textChangedHandlers_[controlId] = std::move(handler);
}

void CDownloaderDlg::Dispatch(int controlId) {
  // These four numbers are handled by the window itself and never reach the handler map; D583 does
  // nothing at all.
  if (controlId == ctl::EXIT) {
    accept();
    return;
  }
  if (controlId == ctl::ABOUT) {
    CHistoryDlg history(this);
    history.exec();
    return;
  }
  if (controlId == ctl::D583) return;
  if (controlId == ctl::PORTS) {
    EditPortMap();
    return;
  }
  auto it = clickHandlers_.find(controlId);
  // A number with no handler, or with an empty one, does nothing.
  if (it != clickHandlers_.end() && it->second) it->second();
}

QWidget* CDownloaderDlg::Control(int controlId) const {
  auto it = controls_.find(controlId);
  return it == controls_.end() ? nullptr : it->second;
}

std::string CDownloaderDlg::CurrentDateText() const {
  // The timer writes the date text on the window thread, and the mutex lets the worker read it.
  std::lock_guard<std::mutex> lock(dateMutex_);
  return dateText_;
}

void CDownloaderDlg::OnTimerTick() {
  const platform::LocalDateTime now = platform::LocalNow();
  // An empty title leaves the caption as it is.
  const std::string title = TitleText(context_.progress.percent.load(), context_.linkMode,
                                      context_.connected.load(), context_.comPortIndex);
  if (!title.empty()) setWindowTitle(QString::fromStdString(title));
  std::lock_guard<std::mutex> lock(dateMutex_);
  dateText_ = platform::DateText(now);
}

// --- Choices ---

void CDownloaderDlg::OnComSelChange(int index) {
  context_.comPortIndex = index;
  // The index is stored under the key of the current cable; with no cable checked nothing is
  // written, though the context still takes the index.
  if (context_.cable == Cable::Uart) settings_.WriteInt(DownloaderSettings::kUartPort, index);
  if (context_.cable == Cable::Usb) settings_.WriteInt(DownloaderSettings::kUsbPort, index);
}

void CDownloaderDlg::ShowPortMapInComBox() {
  const platform::PortMap map = platform::CurrentPortMap();
  const std::vector<platform::SerialDevice> devices = platform::DiscoverSerialPorts(map);
  for (int i = 0; i < comBox_->count(); ++i) {
    const std::string name = "COM" + std::to_string(i + 1);
    std::string device;
    for (const auto& [key, path] : map) {
      // Keys are compared after FoldCase, and the loop does not stop, so the last matching entry
      // with a non-empty path wins. For example, {"com3": "/dev/ttyUSB0"} labels the third entry
      // "COM3  (...)".
      if (FoldCase(key) == FoldCase(name) && !path.empty()) device = path;
    }
    // Only the text changes: the stored choice stays the index.
    comBox_->setItemText(
        i,
        FromStd(device.empty()
                    ? name
                    : name + "  (" +
                          platform::PortLabel(platform::DescribePortPath(device, devices)) + ")"));
  }
  comBox_->setToolTip(comBox_->currentText());
}

void CDownloaderDlg::EditPortMap() {
  // Refused while a job is active, because a job may be using the current mapping.
  if (JobActive()) return;
  const platform::PortMap map = settings_.ReadPortMap();
  // The dialog starts from the map in the file rather than from the applied one, and is shown with
  // the devices found for it.
  PortsDialog dialog(map, platform::DiscoverSerialPorts(map), this);
  if (portsDialogShown) {
    // Posted with zero delay so that it runs inside exec's event loop; the dialog is the timer's
    // context, so the call is dropped if the dialog is already gone.
    QTimer::singleShot(0, &dialog, [this, &dialog] { portsDialogShown(dialog); });
  }
  // Cancel changes neither the file nor the applied map.
  if (dialog.exec() != QDialog::Accepted) return;
  settings_.WritePortMap(dialog.Map());
  // Read back: the file is the truth, also when it could not be written.
  platform::SetPortMap(settings_.ReadPortMap());
  ShowPortMapInComBox();
}

void CDownloaderDlg::OnBaudSelChange(int index) {
  context_.speedIndex = index;
  settings_.WriteInt(DownloaderSettings::kBaudRate, index);
}

void CDownloaderDlg::OnCableClicked(Cable cable) {
  const char* name =
      cable == Cable::Uart ? DownloaderSettings::kUartPort : DownloaderSettings::kUsbPort;
  // Each cable remembers its own port: that cable's stored index replaces the box's choice, and a
  // missing or out-of-range index leaves the box as it is.
  const int stored = settings_.ReadInt(name, comBox_->currentIndex());
  if (stored >= 0 && stored < kComEntries) comBox_->setCurrentIndex(stored);
  OnItemOrOptionClicked();
}

void CDownloaderDlg::OnItemOrOptionClicked() {
  // A running job keeps the choices it started with; these reach the context
  // when it ends.
  if (JobActive()) {
    // The flag makes SyncChoicesAfterJob read the controls once the job has ended.
    choicesPending_ = true;
    return;
  }
  ReadControlsIntoContext();
}

void CDownloaderDlg::SyncChoicesAfterJob() {
  if (choicesPending_) ReadControlsIntoContext();
}

void CDownloaderDlg::ReadControlsIntoContext() {
  auto checked = [this](int id) { return ControlAs<QCheckBox>(id)->isChecked() ? 1 : 0; };
  // checkedId() is -1 when no item is chosen, and that -1 reaches downloadChoice unchanged.
  context_.downloadChoice = itemGroup_->checkedId();
  context_.includeCalsetData = checked(ctl::INCLUDE_CALSET);
  context_.autoAllDownload = checked(ctl::AUTO_ALL_DOWNLOAD);
  context_.rebootOption = checked(ctl::REBOOT);
  context_.includeBootloader = checked(ctl::INCLUDE_BOOTLOADER);
  hwEcc_ = checked(ctl::HW_ECC);
  context_.verify = checked(ctl::VERIFY_AFTER_WRITE) != 0;
  context_.cable = static_cast<Cable>(cableGroup_->checkedId());  // -1 when none is
  // An empty COM box reports -1, which keeps the port already in the context.
  if (comBox_->currentIndex() >= 0) context_.comPortIndex = comBox_->currentIndex();
  choicesPending_ = false;
}

void CDownloaderDlg::ShowContextInControls() {
  // An exclusive group cannot uncheck its checked button, so exclusivity is lifted while the group
  // is cleared. A negative id, or one with no button, leaves every button unchecked.
  auto check = [](QButtonGroup* group, int id) {
    if (id >= 0 && group->button(id)) {
      group->button(id)->setChecked(true);
      return;
    }
    // No choice: clear the whole group.
    group->setExclusive(false);
    for (QAbstractButton* b : group->buttons()) b->setChecked(false);
    group->setExclusive(true);
  };
  check(itemGroup_, context_.downloadChoice);
  check(cableGroup_, static_cast<int>(context_.cable));
  ControlAs<QCheckBox>(ctl::INCLUDE_CALSET)->setChecked(context_.includeCalsetData != 0);
  ControlAs<QCheckBox>(ctl::AUTO_ALL_DOWNLOAD)->setChecked(context_.autoAllDownload != 0);
  ControlAs<QCheckBox>(ctl::REBOOT)->setChecked(context_.rebootOption != 0);
  ControlAs<QCheckBox>(ctl::INCLUDE_BOOTLOADER)->setChecked(context_.includeBootloader != 0);
  ControlAs<QCheckBox>(ctl::HW_ECC)->setChecked(hwEcc_ != 0);
  ControlAs<QCheckBox>(ctl::VERIFY_AFTER_WRITE)->setChecked(context_.verify);
}

void CDownloaderDlg::SetPathBox(ItemKey key, const std::string& path) {
  // The context and the box change together, so a job reads the same path the operator sees.
  context_.paths[key] = path;
  ControlAs<QLineEdit>(PathBoxOf(key))->setText(QString::fromStdString(path));
}

std::string CDownloaderDlg::ChooseOpenFile(std::string_view filter, std::string_view initialPath,
                                           std::string_view initialFolder, bool mustExist) {
  QFileDialog dialog(nullptr, QString(), FromStd(initialFolder), QtFilter(filter));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  // ExistingFile accepts only a file that exists, while AnyFile also accepts a new name.
  dialog.setFileMode(mustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  if (!initialPath.empty()) dialog.selectFile(FromStd(initialPath));
  // Empty when the dialog is cancelled or returns no file.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().front().toStdString();
}

std::string CDownloaderDlg::ChooseSaveFile(std::string_view filter, std::string_view initialPath) {
  QFileDialog dialog(this, QString(), QString(), QtFilter(filter));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  if (!initialPath.empty()) dialog.selectFile(FromStd(initialPath));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().front().toStdString();
}

// --- Closing ---

void CDownloaderDlg::StopJobAndShutDown() {
  // done() and the destructor both end here; the flag turns the second call into a no-op, so the
  // job is stopped only once.
  if (shutDown_) return;
  shutDown_ = true;
  // Calls the worker posts from now on are dropped, so it cannot wait for a
  // window that is going away; then the job is stopped and joined before the
  // window's members go.
  caller_.Shutdown();
  if (stopRunningJob) stopRunningJob();
  if (timer_) timer_->stop();
}

void CDownloaderDlg::done(int result) {
  // Every way of closing goes through done(), so the job stops before the dialog returns from
  // exec.
  StopJobAndShutDown();
  QDialog::done(result);
}

void CDownloaderDlg::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // A focused push button takes Enter itself; anywhere else Enter is the
    // hidden "&Exit" button and closes the window.
    if (auto* focused = qobject_cast<QPushButton*>(focusWidget())) {
      focused->click();
    } else {
      accept();
    }
    return;
  }
  QDialog::keyPressEvent(event);
}

void CDownloaderDlg::contextMenuEvent(QContextMenuEvent* event) {
  // A right-click anywhere opens this menu at the cursor; its only item opens the version dialog.
  QMenu menu(this);
  menu.addAction(QStringLiteral("&About QNV-QM48 Downloader..."), this, &CDownloaderDlg::ShowAbout);
  menu.exec(event->globalPos());
}

void CDownloaderDlg::ShowAbout() {
  CVersionInfoDlg about(this);
  about.exec();
}

}  // namespace qnv::app
