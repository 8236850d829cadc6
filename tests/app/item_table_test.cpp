// Walks the item table: every item reaches its path box (from the window and
// from the core), area mark, chooser, INFO button, command line word and
// option, and dump presets through its row, so a row is all a new item needs
// for them.
#include <QAbstractButton>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <fstream>
#include <functional>
#include <string>

#include "app/area_marks.h"
#include "app/item_controls.h"
#include "app/job_wiring.h"
#include "cli/command_line.h"
#include "dump/address_rules.h"
#include "items/download_items.h"
#include "platform/text_format.h"
#include "window_fixture.h"

namespace qnv::app::test {
namespace {

// Answers every modal window while it lives: message boxes are noted by
// their text and closed, file dialogs go to `fileDialog`.
class ModalAnswerer {
 public:
  explicit ModalAnswerer(std::function<void(QFileDialog*)> fileDialog)
      : fileDialog_(std::move(fileDialog)) {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        boxes.push_back(box->text().toStdString());
        box->accept();
      } else if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
        fileDialog_(dialog);
      }
    });
    timer_.start();
  }
  std::vector<std::string> boxes;

 private:
  std::function<void(QFileDialog*)> fileDialog_;
  QTimer timer_;
};

class ItemTableWalk : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    Open();
    WireJobs(Dlg());
  }
  void Press(int id) {
    auto* button = qobject_cast<QAbstractButton*>(W(id));
    ASSERT_NE(button, nullptr) << id;
    button->setEnabled(true);  // hidden rows are disabled in the template
    button->click();
    ASSERT_TRUE(PumpUntil([] { return QApplication::activeModalWidget() == nullptr; }));
  }
  std::string FileIn(const std::string& name) {
    const std::string path = configDir_.filePath(QString::fromStdString(name)).toStdString();
    std::ofstream(path) << "bytes";
    return path;
  }
};

TEST_F(ItemTableWalk, EveryItemReachesItsWindowControls) {
  for (const DownloadItemInfo& item : DownloadItems()) {
    SCOPED_TRACE(item.commandWord);
    const ItemKey key = item.key;

    // Its radio is its row of the item group.
    auto* radio = qobject_cast<QAbstractButton*>(W(RadioOf(key)));
    ASSERT_NE(radio, nullptr);
    radio->setChecked(true);
    Dlg().ReadControlsIntoContext();
    EXPECT_EQ(Dlg().Context().downloadChoice, item.choice);

    // Its path box and its path in the session.
    Dlg().SetPathBox(key, "/walk/" + std::string(item.commandWord));
    EXPECT_EQ(Text(PathBoxOf(key)).toStdString(), "/walk/" + std::string(item.commandWord));
    EXPECT_EQ(Dlg().Context().paths[key], "/walk/" + std::string(item.commandWord));
    // The core names the item; the window writes the same box.
    Dlg().SetItemPath(key, "/core/" + std::string(item.commandWord));
    EXPECT_EQ(Text(PathBoxOf(key)).toStdString(), "/core/" + std::string(item.commandWord));

    // Its chooser opens the dialog with the row's filter and names its file.
    const std::string chosen = FileIn(std::string(item.commandWord) + ".bin");
    QStringList filters;
    {
      ModalAnswerer answerer([&](QFileDialog* dialog) {
        filters = dialog->nameFilters();
        dialog->selectFile(QString::fromStdString(chosen));
        static_cast<QDialog*>(dialog)->accept();  // QFileDialog's own is protected
      });
      Press(ChooserOf(key));
    }
    // The row's first pattern ("*.rc2" ...) is offered.
    const std::string filter = item.filter;
    const size_t bar = filter.find('|');
    const std::string pattern = filter.substr(bar + 1, filter.find('|', bar + 1) - bar - 1);
    EXPECT_TRUE(filters.join(QStringLiteral(";;")).contains(QString::fromStdString(pattern)))
        << filters.join(QStringLiteral(";;")).toStdString();
    EXPECT_EQ(Dlg().Context().paths[key], chosen);

    // Its INFO button shows its own row's message.
    if (HasInfo(item)) {
      Dlg().Context().paths[key].clear();
      ModalAnswerer answerer([](QFileDialog* dialog) { dialog->reject(); });
      Press(InfoButtonOf(key));
      EXPECT_EQ(answerer.boxes, std::vector<std::string>{item.infoNotSelected});
    } else {
      EXPECT_EQ(InfoButtonOf(key), 0);
    }

    // Each end of each of its flash areas marks its area button, and the mark
    // shows on that button's font.
    for (const FlashRange& area : item.areas) {
      if (area.Empty()) continue;
      for (uint32_t address : {area.first, area.last}) {
        EXPECT_EQ(AreaButtonFor(item.flash, address), ChooserOf(key)) << std::hex << address;
      }
      QWidget* button = W(ChooserOf(key));
      Dlg().MarkAreaButton(item.flash, 0, area.first);
      ASSERT_TRUE(PumpUntil([&] { return button->font() == Dlg().Fonts().markZero; }));
      Dlg().MarkAreaButton(item.flash, 1, area.last);
      ASSERT_TRUE(PumpUntil([&] { return button->font() == Dlg().Fonts().markOne; }));
    }
    if (item.areas[0].Empty()) {
      EXPECT_EQ(AreaButtonOf(key), 0);
    }
  }
}

// The path box numbers each item has always had, kept whatever the table's
// layout, each box its own item's.
TEST(ItemTablePathBoxes, EachItemKeepsItsPathBox) {
  struct Case {
    ItemKey key;
    int pathBox;
  };
  const Case cases[] = {
      {ItemKey::ImageSet, 1007},  {ItemKey::Calset, 1010},     {ItemKey::Rsrc1, 1035},
      {ItemKey::Rsrc2, 1036},     {ItemKey::FileSystem, 1037}, {ItemKey::EntireFlash, 1038},
      {ItemKey::ManualNor, 1009}, {ItemKey::ManualNand, 1014},
  };
  ASSERT_EQ(std::size(cases), DownloadItems().size());
  for (const Case& c : cases) {
    SCOPED_TRACE(ItemInfo(c.key).commandWord);
    EXPECT_EQ(PathBoxOf(c.key), c.pathBox);
  }
}

TEST(ItemTableCommandLine, EveryItemReachesItsWordsAndOption) {
  for (const DownloadItemInfo& item : DownloadItems()) {
    SCOPED_TRACE(item.commandWord);
    const std::string word =
        std::string(item.commandWord) + (item.typedAddress ? "@20000" : "") + "=f.bin";
    const cli::ParseResult download =
        cli::ParseCommandLine({"--port", "COM3", "start", "download", word});
    ASSERT_TRUE(download.ok) << download.error;
    ASSERT_EQ(download.options.operations.size(), 2u);
    EXPECT_EQ(download.options.operations[1].kind, cli::OperationKind::Download);
    EXPECT_EQ(download.options.operations[1].item, item.key);
    EXPECT_EQ(download.options.operations[1].path, "f.bin");

    const cli::ParseResult info =
        cli::ParseCommandLine({"info", std::string(InfoWordOf(item)) + "=f.bin"});
    EXPECT_EQ(info.ok, HasInfo(item)) << info.error;
    if (HasInfo(item)) {
      EXPECT_EQ(info.options.operations.at(0).item, item.key);
    }

    if (item.commandOption != nullptr) {
      const cli::ParseResult option =
          cli::ParseCommandLine({item.commandOption, "g.bin", "--port", "COM3", "start"});
      ASSERT_TRUE(option.ok) << option.error;
      for (const DownloadItemInfo& other : DownloadItems()) {
        EXPECT_EQ(option.options.itemFiles[other.key], other.key == item.key ? "g.bin" : "")
            << other.commandWord;
      }
    }
  }
}

TEST(ItemTableDumpPresets, EveryItemAreaIsAPresetOfItsFlash) {
  for (const DownloadItemInfo& item : DownloadItems()) {
    SCOPED_TRACE(item.commandWord);
    const DumpKind kind = item.flash == Flash::Nor ? DumpKind::Nor : DumpKind::Nand;
    for (const FlashRange& area : item.areas) {
      if (area.Empty()) continue;
      const DumpPreset* found = nullptr;
      for (const DumpPreset& preset : DumpPresets(kind)) {
        if (ParseHexText(preset.fromText) == area.first &&
            ParseHexText(preset.toText) == area.last) {
          found = &preset;
        }
      }
      ASSERT_NE(found, nullptr) << std::hex << area.first << ".." << area.last;
      DumpAreaModel dialog(kind);
      dialog.ChoosePreset(*found);
      EXPECT_EQ(dialog.FromAddress(), area.first);
      EXPECT_EQ(dialog.ToAddress(), area.last);
      if (!found->visible) continue;  // the command line offers the shown presets
      const cli::ParseResult dump = cli::ParseCommandLine({"--port", "COM3", "start", "dump",
                                                           kind == DumpKind::Nor ? "nor" : "nand",
                                                           found->commandWord, "out.dmp"});
      ASSERT_TRUE(dump.ok) << dump.error;
      EXPECT_EQ(dump.options.operations.at(1).area.from, area.first);
      EXPECT_EQ(dump.options.operations.at(1).area.to, area.last);
    }
  }
}

}  // namespace
}  // namespace qnv::app::test
