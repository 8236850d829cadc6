// Renders the main window as it looks after start-up into a PNG file, for the
// documentation. Usage: qnvdl-screenshot OUT.png
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTemporaryDir>
#include <cstdio>

#include "app/downloader_dlg.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: qnvdl-screenshot OUT.png\n");
    return 2;
  }
  // A fresh settings file, so the picture never shows the user's paths.
  QTemporaryDir settingsDir;
  qnv::app::CDownloaderDlg dlg(
      QDir(settingsDir.path()).filePath(QStringLiteral("qnvdl.INI")).toStdString());
  dlg.OnInitDialog();
  dlg.OnTimerTick();
  dlg.show();
  QApplication::processEvents();
  if (!dlg.grab().save(QString::fromLocal8Bit(argv[1]), "PNG")) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
