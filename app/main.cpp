#include <QApplication>

#include "app/downloader_app.h"
#include "session/operator_view.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  // Matches the installed qnvdl.desktop, so the desktop shows its icon and name.
  QGuiApplication::setDesktopFileName(QStringLiteral("qnvdl"));
  // The product's name, not the program file's, where the desktop shows one
  // (its own message boxes, the task bar); the command line says the same.
  QGuiApplication::setApplicationDisplayName(
      QString::fromUtf8(qnv::kAppCaption.data(), static_cast<qsizetype>(qnv::kAppCaption.size())));
  qnv::app::CDownloaderApp app;
  app.InitInstance();
  return 0;
}
