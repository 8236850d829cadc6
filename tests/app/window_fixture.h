#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextEdit>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "app/control_ids.h"
#include "app/downloader_dlg.h"
#include "app/log_view.h"

namespace qnv::app::test {

// Pumps the window thread's events until `done` or a generous limit.
template <class Pred>
bool PumpUntil(Pred done, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A main window with its settings file in a fresh temporary folder
// (XDG_CONFIG_HOME points there too).
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(configDir_.isValid());
    savedXdg_ = qgetenv("XDG_CONFIG_HOME");
    hadXdg_ = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", configDir_.path().toLocal8Bit());
  }
  void TearDown() override {
    dlg_.reset();
    if (hadXdg_) {
      qputenv("XDG_CONFIG_HOME", savedXdg_);
    } else {
      qunsetenv("XDG_CONFIG_HOME");
    }
  }

  std::string SettingsPath() const { return DownloaderSettings::DefaultPath(); }

  // A window after its start-up, as the operator first sees it.
  CDownloaderDlg& Open() {
    dlg_ = std::make_unique<CDownloaderDlg>();
    dlg_->OnInitDialog();
    return *dlg_;
  }
  // A window as constructed, before its start-up.
  CDownloaderDlg& Construct() {
    dlg_ = std::make_unique<CDownloaderDlg>();
    return *dlg_;
  }
  void Reopen() {
    dlg_.reset();
    Open();
  }

  CDownloaderDlg& Dlg() { return *dlg_; }
  QWidget* W(int id) { return dlg_->Control(id); }
  QString Text(int id) {
    QWidget* w = W(id);
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
    if (auto* t = qobject_cast<QTextEdit*>(w)) return t->toPlainText();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
    return {};
  }
  QString LogText() { return dlg_->Log()->Text(); }
  int LogLines() { return dlg_->Log()->LineCount(); }
  QString LastLogLine() { return dlg_->Log()->LastLine(); }

  QTemporaryDir configDir_;
  QByteArray savedXdg_;
  bool hadXdg_ = false;
  std::unique_ptr<CDownloaderDlg> dlg_;
};

}  // namespace qnv::app::test
