#include <QApplication>

#include "app/downloader_app.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  // Matches the installed qnvdl.desktop, so the desktop shows its icon and name.
  QGuiApplication::setDesktopFileName(QStringLiteral("qnvdl"));
  qnv::app::CDownloaderApp app;
  app.InitInstance();
  return 0;
}
