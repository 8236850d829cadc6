// The controls of the main window, arranged top to bottom as the template
// lays them out, sized in dialog units of the window font.
#include <QAbstractItemView>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include "app/control_ids.h"
#include "app/dialog_units.h"
#include "app/downloader_dlg.h"
#include "app/item_controls.h"
#include "app/log_view.h"

namespace qnv::app {

// Gives the widget its control number both as object name and as the ctl::kIdProperty property,
// and files it in controls_, which is where Control(id) looks it up later. It also hands it to
// shown_, which lets calls such as SetCancelEnabled skip a state the window already shows.
// Registering a second widget under the same number replaces the map entry. The widget is returned
// so that the builders can register and configure it in one expression.
template <class W>
W* CDownloaderDlg::Register(int controlId, W* widget) {
  widget->setObjectName(QString::number(controlId));
  widget->setProperty(ctl::kIdProperty, controlId);
  controls_[controlId] = widget;
  shown_.Watch(controlId, widget);
  if constexpr (std::is_base_of_v<QPushButton, W>) {
    // Enter is the window's own key (see keyPressEvent).
    widget->setAutoDefault(false);
  }
  return widget;
}

// Builds the window's controls group by group. Every control is registered
// under its number; the sizes follow the template's dialog units.
class MainWindowLayout {
 public:
  // All sizes are dialog units of the dialog's font, taken once here. Rows are 12 vertical units
  // high, chooser buttons 52 horizontal units wide, INFO buttons 24 and item radios 10, so the
  // whole window scales with that font.
  explicit MainWindowLayout(CDownloaderDlg& dlg)
      : dlg_(dlg),
        du_(dlg.font()),
        rowHeight_(du_.Y(12)),
        buttonWidth_(du_.X(52)),
        infoWidth_(du_.X(24)),
        radioWidth_(du_.X(10)) {}

  // The order is fixed by lookups. The item radios must be registered before the rows that place
  // them, and every control must exist before TemplateStates, which reaches each one by number
  // through Control. The upper part is a left column beside the vertical progress bar; below it
  // come the file line and the log.
  void Build() {
    // Constructing the layout with &dlg_ installs it as the dialog's layout, so the nested layouts
    // and widgets added below end up managed by the dialog.
    auto* root = new QVBoxLayout(&dlg_);
    root->setContentsMargins(du_.X(4), du_.Y(3), du_.X(4), du_.Y(4));
    root->setSpacing(du_.Y(2));

    // Top strip and "Main Menu" on the left, the progress bar on the right.
    auto* upper = new QHBoxLayout;
    upper->setSpacing(du_.X(3));
    auto* left = new QVBoxLayout;
    left->setSpacing(du_.Y(2));
    // Stretch 1 gives all spare width to the left column, so the progress bar keeps its fixed
    // width at the right edge.
    upper->addLayout(left, 1);
    root->addLayout(upper);

    left->addLayout(TopStrip());
    left->addWidget(MainMenu(), 1);
    upper->addWidget(ProgressBar());
    root->addLayout(FileInformationLine());
    root->addWidget(Log());
    HiddenControls();
    TemplateStates();
  }

 private:
  // --- Single controls ---

  QPushButton* Button(int id, const char* caption, int width = 0) {
    // Every button is registered under its number and gets the row height; a width of 0 leaves the
    // width to the layout.
    auto* b = dlg_.Register(id, new QPushButton(QString::fromUtf8(caption), &dlg_));
    b->setFixedHeight(rowHeight_);
    if (width > 0) b->setFixedWidth(width);
    return b;
  }
  QLineEdit* Edit(int id, int width = 0) {
    auto* e = dlg_.Register(id, new QLineEdit(&dlg_));
    e->setFixedHeight(rowHeight_);
    if (width > 0) e->setFixedWidth(width);
    return e;
  }
  // Labels get no control number, so Control() cannot reach them and no view call can change them.
  QLabel* Label(const char* text) { return new QLabel(QString::fromUtf8(text), &dlg_); }
  QCheckBox* CheckBox(int id, const QString& caption) {
    return dlg_.Register(id, new QCheckBox(caption, &dlg_));
  }
  // A one-line read-only rich-text box (NOR, NAND and connection status).
  QTextEdit* StatusBox(int id, int width) {
    auto* box = dlg_.Register(id, new QTextEdit(&dlg_));
    box->setReadOnly(true);
    box->setFixedSize(width, rowHeight_);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    box->setLineWrapMode(QTextEdit::NoWrap);
    box->document()->setDocumentMargin(1);
    box->setEnabled(false);
    return box;
  }

  // --- Top strip: configuration, job buttons, cable ---

  QLayout* TopStrip() {
    auto* top = new QHBoxLayout;
    top->setSpacing(du_.X(3));
    top->addWidget(ConfigurationGroup());
    auto* actions = new QVBoxLayout;
    actions->setSpacing(du_.Y(2));
    actions->addLayout(ButtonsRow());
    actions->addLayout(OperationRow());
    top->addLayout(actions, 1);
    return top;
  }

  QGroupBox* ConfigurationGroup() {
    auto* configuration = new QGroupBox(QStringLiteral("Configuration"), &dlg_);
    auto* grid = new QGridLayout(configuration);
    grid->setContentsMargins(du_.X(3), du_.Y(2), du_.X(3), du_.Y(2));
    grid->setVerticalSpacing(du_.Y(1));
    // Each box is kept both in a dialog member and in the control map, so code can use either.
    auto* comBox = dlg_.comBox_ = dlg_.Register(ctl::COM_BOX, new QComboBox(configuration));
    // Fifty fixed names, COM1 to COM50, the same count the Ports dialog offers in its name boxes.
    for (int i = 1; i <= 50; ++i) comBox->addItem(QStringLiteral("COM%1").arg(i));
    comBox->setMaxVisibleItems(12);
    auto* baudBox = dlg_.baudBox_ = dlg_.Register(ctl::BAUD_BOX, new QComboBox(configuration));
    baudBox->addItems({QStringLiteral("115K"), QStringLiteral("460K"), QStringLiteral("921K")});
    // Index -1 leaves both boxes with no entry chosen until something sets one.
    comBox->setCurrentIndex(-1);
    baudBox->setCurrentIndex(-1);
    for (QComboBox* box : {comBox, baudBox}) box->setFixedSize(du_.X(42), rowHeight_);
    grid->addWidget(Label("COM"), 0, 0);
    grid->addWidget(comBox, 0, 1);
    auto* ports = Button(ctl::PORTS, "Ports...");
    ports->setFixedWidth(du_.X(30));
    ports->setToolTip(QStringLiteral("Which device each COM name stands for"));
    grid->addWidget(ports, 0, 2);
    // Mapped names carry their device, which the narrow box cuts off; the
    // list shows them whole.
    comBox->view()->setMinimumWidth(du_.X(150));
    grid->addWidget(Label("Baud"), 1, 0);
    grid->addWidget(baudBox, 1, 1);
    return configuration;
  }

  QLayout* ButtonsRow() {
    auto* row = new QHBoxLayout;
    row->addWidget(Button(ctl::DL_BOOTLOADER, "DL. Bootloader"));
    row->addWidget(Button(ctl::ER_BOOTLOADER, "Er. Bootloader"));
    // The ampersand makes Alt+S the mnemonic. The button is 14 units high, taller than the 12-unit
    // row height Button() set.
    auto* start = Button(ctl::START, "&START");
    start->setFixedHeight(du_.Y(14));
    row->addWidget(start);
    row->addWidget(Button(ctl::DISCONNECT, "Disconnect"));
    return row;
  }

  // The cable choice, DOWNLOAD and Cancel.
  QLayout* OperationRow() {
    auto* row = new QHBoxLayout;
    auto* operation = new QGroupBox(QStringLiteral(" Operation "), &dlg_);
    auto* cableRow = new QHBoxLayout(operation);
    cableRow->setContentsMargins(du_.X(3), du_.Y(1), du_.X(3), du_.Y(1));
    // The button-group ids 0 (UART) and 1 (USB) are what button(0) and button(1) below fetch, so
    // the ids and those calls must stay in step.
    auto* cables = dlg_.cableGroup_ = new QButtonGroup(&dlg_);
    cables->addButton(
        dlg_.Register(ctl::BY_UART, new QRadioButton(QStringLiteral(" by UART"), operation)), 0);
    cables->addButton(
        dlg_.Register(ctl::BY_USB, new QRadioButton(QStringLiteral(" by USB"), operation)), 1);
    cableRow->addWidget(cables->button(0));
    cableRow->addWidget(cables->button(1));
    row->addWidget(operation, 1);
    // Bottom alignment lines both buttons up with the lower edge of the Operation group beside
    // them.
    row->addWidget(Button(ctl::DOWNLOAD, "&DOWNLOAD"), 0, Qt::AlignBottom);
    row->addWidget(Button(ctl::CANCEL, "&Cancel"), 0, Qt::AlignBottom);
    return row;
  }

  // --- "Main Menu": one row per download item ---

  QGroupBox* MainMenu() {
    auto* mainMenu = new QGroupBox(QStringLiteral("Main Menu"), &dlg_);
    // rows_ must be set before ItemGroup and the row builders run, because NewRow appends each new
    // row to it.
    rows_ = new QVBoxLayout(mainMenu);
    rows_->setContentsMargins(du_.X(3), du_.Y(2), du_.X(3), du_.Y(2));
    rows_->setSpacing(du_.Y(1));
    // ItemGroup has to run first, since ItemRow and TextRow fetch the radios it registered through
    // dlg_.Control.
    ItemGroup();
    NorRows();
    NandRows();
    return mainMenu;
  }

  // The item radios in group order; the rows below place them.
  void ItemGroup() {
    auto* items = dlg_.itemGroup_ = new QButtonGroup(&dlg_);
    // The position in ctl::kItemRadios becomes the button-group id, so a group id maps straight
    // back to that table.
    for (int index = 0; index < 11; ++index) {
      const int id = ctl::kItemRadios[index];
      // "Radio14" is the template's caption; the narrow button never shows it.
      const char* caption = id == ctl::RADIO_ALL_NOR_NAND ? "Radio14" : "";
      auto* radio = dlg_.Register(id, new QRadioButton(QString::fromUtf8(caption), &dlg_));
      radio->setFixedWidth(radioWidth_);
      items->addButton(radio, index);
    }
  }

  void NorRows() {
    auto* header = FlashHeaderRow("NOR Flash", ctl::NOR_STATUS);
    header->addWidget(Button(ctl::NOR_DUMP, "NOR Dump", buttonWidth_));
    // The NOR part reads: header, item rows, then the All NOR row with its Calset check box at the
    // end.
    ItemRows(Flash::Nor);
    auto* allNor = TextRow(ctl::RADIO_ALL_NOR, "All Images Download to NOR");
    allNor->addWidget(CheckBox(ctl::INCLUDE_CALSET, QStringLiteral("Include Calset Data")));
  }

  void NandRows() {
    auto* header = FlashHeaderRow("NAND Flash", ctl::NAND_STATUS);
    header->addWidget(Button(ctl::NAND_DUMP, "NAND Dump", buttonWidth_));
    header->addWidget(Button(ctl::NAND_ERASE, "NAND Erase", buttonWidth_));
    ItemRows(Flash::Nand);
    // NOR + NAND comes before NAND-only, because rows appear in the order they are created.
    TextRow(ctl::RADIO_ALL_NOR_NAND, "All Images Download to NOR + NAND");
    auto* allNand = TextRow(ctl::RADIO_ALL_NAND, "All Images Download to NAND");
    allNand->addWidget(CheckBox(ctl::VERIFY_AFTER_WRITE, QStringLiteral("Verify after write")));
  }

  // Each call appends one row to the Main Menu, so the order of calls is the order on screen.
  QHBoxLayout* NewRow() {
    auto* row = new QHBoxLayout;
    row->setSpacing(du_.X(3));
    rows_->addLayout(row);
    return row;
  }
  // The flash's caption and status box; the caller adds the flash's buttons.
  QHBoxLayout* FlashHeaderRow(const char* caption, int statusId) {
    auto* row = NewRow();
    // This gap is as wide as a radio, so the flash caption lines up with the chooser buttons of
    // the item rows below.
    row->addSpacing(radioWidth_);
    auto* label = Label(caption);
    label->setFixedWidth(buttonWidth_);
    row->addWidget(label);
    row->addWidget(StatusBox(statusId, du_.X(96)));
    // The stretch comes after the status box, so the buttons the caller adds next are pushed to
    // the right end of the row.
    row->addStretch(1);
    return row;
  }
  // The item rows of one flash: the typed-address row first, then the
  // others in table order.
  void ItemRows(Flash flash) {
    for (const DownloadItemInfo& item : DownloadItems()) {
      if (item.flash == flash && item.typedAddress) ItemRow(item.key);
    }
    for (const DownloadItemInfo& item : DownloadItems()) {
      if (item.flash == flash && !item.typedAddress) ItemRow(item.key);
    }
  }
  // Radio, chooser, the address box of a typed-address row, path box and
  // INFO (or its room).
  void ItemRow(ItemKey key) {
    // An addressBox or info number of 0 means the row has no such control.
    const ItemControls& controls = ControlsOf(key);
    auto* row = NewRow();
    row->addWidget(dlg_.Control(RadioOf(key)));
    row->addWidget(Button(controls.chooser, controls.caption, buttonWidth_));
    if (controls.addressBox != 0) {
      row->addWidget(Label("0 x"));
      row->addWidget(Edit(controls.addressBox, du_.X(40)));
    }
    // The path box takes stretch 1, so it fills whatever width the other controls leave.
    row->addWidget(Edit(PathBoxOf(key)), 1);
    if (controls.info != 0) {
      row->addWidget(Button(controls.info, "INFO", infoWidth_));
    } else {
      // An empty space as wide as INFO keeps every path box ending at the same x, whether or not
      // the row has INFO.
      row->addSpacing(infoWidth_);
    }
  }
  QHBoxLayout* TextRow(int radioId, const char* text) {
    auto* row = NewRow();
    row->addWidget(dlg_.Control(radioId));
    row->addWidget(Label(text), 1);
    return row;
  }

  // --- Progress, file information and log ---

  QProgressBar* ProgressBar() {
    // The bar runs from 0 to 100, the same range SetProgressPosition clamps to. WatchProgress lets
    // shown_ skip values already displayed.
    auto* progress = dlg_.progress_ = dlg_.Register(ctl::PROGRESS, new QProgressBar(&dlg_));
    progress->setOrientation(Qt::Vertical);
    progress->setRange(0, 100);
    progress->setValue(0);
    progress->setTextVisible(false);
    progress->setFixedWidth(du_.X(10));
    dlg_.shown_.WatchProgress(progress);
    return progress;
  }

  QLayout* FileInformationLine() {
    auto* line = new QHBoxLayout;
    line->setSpacing(du_.X(3));
    line->addWidget(Label("Filename"));
    // The stretch factors 3:2:2 share the line's spare width between name, size and checksum.
    line->addWidget(Edit(ctl::FILENAME), 3);
    line->addWidget(Label("File Size"));
    line->addWidget(Edit(ctl::FILE_SIZE), 2);
    line->addWidget(Label("CheckSum"));
    line->addWidget(Edit(ctl::CHECKSUM), 2);
    return line;
  }

  // The log across the bottom.
  LogView* Log() {
    auto* log = dlg_.log_ = dlg_.Register(ctl::LOG, new LogView(&dlg_));
    log->setFixedHeight(du_.Y(86));
    return log;
  }

  // --- Controls of the template that the window never shows ---

  // They sit in the lower middle, hidden.
  void HiddenControls() {
    // Registered directly rather than through Button, so it keeps its natural size, but Register
    // still turns off auto-default.
    auto* exitButton = dlg_.Register(ctl::EXIT, new QPushButton(QStringLiteral("&Exit"), &dlg_));
    exitButton->setDefault(true);
    auto* unitCounter = Edit(ctl::UNIT_COUNTER);
    unitCounter->setEnabled(false);
    auto* connectionStatus = StatusBox(ctl::CONNECTION_STATUS, du_.X(60));
    auto* timeGroup = new QGroupBox(QStringLiteral(" TIME "), &dlg_);
    // The time box is a child of the TIME group, not of the dialog. It is left out of the list
    // below and is placed and hidden on its own.
    auto* timeBox = dlg_.Register(ctl::TIME_BOX, new QLineEdit(timeGroup));
    QWidget* hidden[] = {
        exitButton,
        Button(ctl::NOR_ALL_SECTORS_ERASE, "NOR All Sectors Erase"),
        Button(ctl::HVZ_FORMAT, "HVZ Format"),
        Button(ctl::RKD_FORMAT, "RKD_Format"),
        Button(ctl::CHECK_BAD_BLOCK, "Check Bad block "),
        Button(ctl::ABOUT, "About"),
        Button(ctl::D583, "QNV - D583 Downloader"),
        CheckBox(ctl::AUTO_ALL_DOWNLOAD, QStringLiteral("Auto All Download")),
        CheckBox(ctl::REBOOT, QStringLiteral("Reboot")),
        CheckBox(ctl::INCLUDE_BOOTLOADER, QStringLiteral("Include Bootloader")),
        CheckBox(ctl::HW_ECC, QStringLiteral("HW ECC")),
        connectionStatus,
        unitCounter,
        Edit(ctl::DOWNLOAD_COUNT),
        timeGroup,
    };
    // These widgets are in no layout, so move() places them absolutely; all of them are stacked at
    // the same point.
    const QPoint lowerMiddle(du_.X(140), du_.Y(200));
    for (QWidget* w : hidden) {
      w->hide();
      w->move(lowerMiddle);
    }
    // The geometry is relative to the TIME group, the time box's parent.
    timeBox->setGeometry(du_.X(4), du_.Y(10), du_.X(50), rowHeight_);
    timeBox->hide();
  }

  // Hidden rows, disabled controls and the About button's own colours.
  void TemplateStates() {
    // Each item's radio, chooser, INFO, address box and path box are hidden or disabled according
    // to its kItemControls entry; numbers of 0 mean the item has no such control.
    for (const ItemControls& controls : kItemControls) {
      for (int id : {RadioOf(controls.key), controls.chooser, controls.info, controls.addressBox,
                     PathBoxOf(controls.key)}) {
        if (id == 0) continue;
        if (!controls.shown) dlg_.Control(id)->hide();
        if (!controls.enabled) dlg_.Control(id)->setEnabled(false);
      }
    }
    // Disabled as in the template. NOR_ALL_SECTORS_ERASE and CHECK_BAD_BLOCK are also among the
    // job controls that the idle and busy states switch, so they stay disabled only until one of
    // those states is entered.
    for (int id : {ctl::NOR_ALL_SECTORS_ERASE, ctl::CHECK_BAD_BLOCK, ctl::REBOOT,
                   ctl::INCLUDE_BOOTLOADER, ctl::HW_ECC, ctl::CONNECTION_STATUS}) {
      dlg_.Control(id)->setEnabled(false);
    }
    // Dark red face, blue text.
    QWidget* about = dlg_.Control(ctl::ABOUT);
    // The palette is copied, the two roles are changed and the copy is set back; the button's
    // other colours stay as they were.
    QPalette palette = about->palette();
    palette.setColor(QPalette::Button, QColor(128, 0, 0));
    palette.setColor(QPalette::ButtonText, QColor(0, 0, 255));
    about->setPalette(palette);
  }

  CDownloaderDlg& dlg_;
  // Built from the dialog's font when the builder is constructed.
  const DialogUnits du_;
  const int rowHeight_;
  const int buttonWidth_;
  const int infoWidth_;
  const int radioWidth_;
  // Stays null until MainMenu creates the group's layout.
  QVBoxLayout* rows_ = nullptr;
};

// The builder is a temporary. The widgets and layouts it creates are owned by the dialog through
// their Qt parents, so they outlive it.
void CDownloaderDlg::BuildControls() {
  MainWindowLayout(*this).Build();
}

}  // namespace qnv::app
