// Where the controls that the real-window tests click lie. Run on the same X
// display as the window under test: the same code, fonts and style lay the
// window out the same way, so the program under test needs no hook of its own.
//
// Usage: window_x_places SETTINGS.INI [--box CAPTION TEXT]
// Prints one "NAME X Y" line per control (its centre, in window coordinates)
// and "window W H"; with --box also the OK button of the message box with
// that caption and text, shown over the window ("box_ok X Y", "box W H").
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <cstring>
#include <utility>

#include "app/control_ids.h"
#include "app/downloader_dlg.h"

namespace {

void PrintCentre(const char* name, const QWidget* widget, const QWidget* window) {
  const QPoint centre = widget->mapTo(window, widget->rect().center());
  std::printf("%s %d %d\n", name, centre.x(), centre.y());
}

void PrintSize(const char* name, const QWidget* window) {
  std::printf("%s %d %d\n", name, window->width(), window->height());
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  const bool withBox = argc == 5 && std::strcmp(argv[2], "--box") == 0;
  if (argc != 2 && !withBox) {
    std::fprintf(stderr, "usage: window_x_places SETTINGS.INI [--box CAPTION TEXT]\n");
    return 2;
  }
  namespace ctl = qnv::app::ctl;
  // A copy of the test's settings file: the COM box shows the same texts.
  qnv::app::CDownloaderDlg dlg(argv[1]);
  dlg.OnInitDialog();
  dlg.show();
  QApplication::processEvents();

  const std::pair<const char*, int> controls[] = {
      {"by_uart", ctl::BY_UART},   {"start", ctl::START},   {"imgset", ctl::RADIO_IMGSET},
      {"download", ctl::DOWNLOAD}, {"cancel", ctl::CANCEL},
  };
  for (const auto& [name, id] : controls) PrintCentre(name, dlg.Control(id), &dlg);
  PrintSize("window", &dlg);

  if (withBox) {
    // As the window shows its notices (CDownloaderDlg::ShowMessage).
    QMessageBox box(QMessageBox::Information, QString::fromLocal8Bit(argv[3]),
                    QString::fromLocal8Bit(argv[4]), QMessageBox::Ok, &dlg);
    box.show();
    QApplication::processEvents();
    PrintCentre("box_ok", box.button(QMessageBox::Ok), &box);
    PrintSize("box", &box);
  }
  std::fflush(stdout);
  return 0;
}
