#include <QApplication>
#include <iostream>
#include <string_view>

#include "app/downloader_app.h"
#include "qnv_version.h"
#include "session/operator_view.h"

namespace {

constexpr std::string_view kUsage = R"(Usage: qnvdl [--help] [--version] [Qt options]

Opens the QNV-QM48 Downloader's operator window: it flashes the phone over a
serial line with the window's buttons. The same jobs run from scripts with
qnvdl-cli.

  -h, --help      this text
  -V, --version   the program's version
  Qt's own options (-platform NAME, -display DISPLAY, ...) go to Qt.
)";

bool Given(int argc, char* argv[], std::string_view name, std::string_view letter) {
  for (int i = 1; i < argc; ++i) {
    if (argv[i] == name || argv[i] == letter) return true;
  }
  return false;
}

// --help and --version answer on standard output and end, before anything
// needs a display (help first, as with qnvdl-cli); -1 when the window is
// wanted.
int AnswerWithoutWindow(int argc, char* argv[]) {
  if (Given(argc, argv, "--help", "-h")) {
    std::cout << kUsage;
    return 0;
  }
  if (Given(argc, argv, "--version", "-V")) {
    std::cout << "qnvdl " << qnv::kVersion << " (" << qnv::kAppCaption << ")\n";
    return 0;
  }
  return -1;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (const int status = AnswerWithoutWindow(argc, argv); status >= 0) return status;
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
