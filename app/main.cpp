#include <QApplication>

#include "app/downloader_app.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  qnv::app::CDownloaderApp app;
  app.InitInstance();
  return 0;
}
