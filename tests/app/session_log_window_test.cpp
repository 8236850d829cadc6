// Session logs of the window's jobs against the phone simulator.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "app/job_wiring.h"
#include "logs/session_log_file.h"
#include "platform/clock.h"
#include "tests/app/window_fixture.h"
#include "tests/e2e/sim_phone.h"

namespace qnv::app::test {
namespace {

using qnv::test::SimPhone;

// Closes every message box the jobs show.
class BoxCloser {
 public:
  BoxCloser() {
    timer_.setInterval(3);
    QObject::connect(&timer_, &QTimer::timeout, [] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->accept();
    });
    timer_.start();
  }

 private:
  QTimer timer_;
};

// The window with its jobs wired, on a simulated phone over the UART cable,
// its session logs going into a fresh folder.
class SessionLogWindowTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    platform::SetTimeScale(0.05);
    ASSERT_TRUE(logDir_.isValid());
    folder_ = logDir_.filePath("logs");
  }
  void StartWindow(sim::SimOptions options = {}) {
    phone_ = std::make_unique<SimPhone>(std::move(options));
    ASSERT_TRUE(phone_->Start());
    Construct();
    WireJobs(Dlg());
    Dlg().OnInitDialog();
    Dlg().show();
    Dlg().Context().portNameOverride = phone_->PortPath();
    Dlg().ControlAs<QAbstractButton>(ctl::BY_UART)->click();
    Dlg().Settings().WriteString(DownloaderSettings::kSessionLogFolder, folder_.toStdString());
  }
  void TearDown() override {
    if (dlg_ && dlg_->stopRunningJob) dlg_->stopRunningJob();
    dlg_.reset();
    phone_.reset();
    WindowTest::TearDown();
  }
  void Click(int id) {
    auto* button = Dlg().ControlAs<QAbstractButton>(id);
    ASSERT_TRUE(button->isEnabled()) << id;
    button->click();
  }
  bool WaitIdle() {
    return PumpUntil([this] { return !Dlg().JobActive(); });
  }
  QStringList Logs() const { return QDir(folder_).entryList(QDir::Files, QDir::Name); }
  QByteArray Read(const QString& name) const {
    QFile file(QDir(folder_).filePath(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  // START with `folder` as the session log folder: the log shows one
  // warning and the connect goes on.
  void ConnectWithFolderThatTakesNoFile(const QString& folder) {
    Dlg().Settings().WriteString(DownloaderSettings::kSessionLogFolder, folder.toStdString());
    const qsizetype before = LogText().size();
    Click(ctl::START);
    ASSERT_TRUE(WaitIdle());
    const QString job = LogText().mid(before);
    EXPECT_EQ(job.count("Session log not written in " + folder + " : "), 1) << job.toStdString();
    EXPECT_TRUE(job.contains("Available")) << job.toStdString();
    ASSERT_TRUE(phone_->WaitUntilClosed());
    // Back to the disconnected state for the next START.
    Click(ctl::DISCONNECT);
    ASSERT_TRUE(WaitIdle());
  }

  QTemporaryDir logDir_;
  QString folder_;
  std::unique_ptr<SimPhone> phone_;
  BoxCloser boxes_;
};

// Each job writes one file named by its start and its port, holding what
// the window's log shows for that job.
TEST_F(SessionLogWindowTest, EachJobWritesTheWindowsLinesIntoItsOwnFile) {
  StartWindow();
  const QString portPart = QString::fromStdString(PortFileNamePart(phone_->PortPath()));
  ASSERT_FALSE(portPart.isEmpty());
  const QRegularExpression name(QStringLiteral(R"(^\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d_%1(-\d+)?\.log$)")
                                    .arg(QRegularExpression::escape(portPart)));

  const QString beforeConnect = LogText();
  Click(ctl::START);
  ASSERT_TRUE(WaitIdle());
  ASSERT_TRUE(phone_->WaitUntilClosed());
  const QString afterConnect = LogText();
  ASSERT_TRUE(afterConnect.contains("Available"));
  ASSERT_EQ(Logs().size(), 1);
  const QString connectLog = Logs()[0];
  EXPECT_TRUE(name.match(connectLog).hasMatch()) << connectLog.toStdString();
  EXPECT_EQ(Read(connectLog).toStdString(),
            afterConnect.mid(beforeConnect.size()).toUtf8().toStdString());
  EXPECT_TRUE(Read(connectLog).startsWith("\n  * Connecting to target phone\n"));

  // Texts between jobs belong to none.
  Dlg().AppendLog("between the jobs\n");
  const QString beforeDisconnect = LogText();
  Click(ctl::DISCONNECT);
  ASSERT_TRUE(WaitIdle());
  const QStringList logs = Logs();
  ASSERT_EQ(logs.size(), 2);
  const QString disconnectLog = logs[0] == connectLog ? logs[1] : logs[0];
  EXPECT_TRUE(name.match(disconnectLog).hasMatch()) << disconnectLog.toStdString();
  EXPECT_EQ(Read(disconnectLog).toStdString(),
            LogText().mid(beforeDisconnect.size()).toUtf8().toStdString());
  EXPECT_TRUE(Read(disconnectLog).contains("How to use Download Mode"));
  EXPECT_FALSE(Read(connectLog).contains("between"));
  EXPECT_FALSE(Read(disconnectLog).contains("between"));
}

// Cancel logs after its worker has gone: those lines end the job's file.
TEST_F(SessionLogWindowTest, ACancelledJobsFileEndsWithTheCancel) {
  sim::SimOptions options;
  options.powerOn = sim::PowerOn::AtStart;
  options.powerOnDelayMs = 600000;  // the phone never answers the connect
  StartWindow(options);
  Click(ctl::START);
  ASSERT_TRUE(PumpUntil([this] { return LogText().contains("Try to open"); }));
  Dlg().SetCancelEnabled(true);
  Click(ctl::CANCEL);
  ASSERT_TRUE(WaitIdle());
  ASSERT_EQ(Logs().size(), 1);
  const QByteArray log = Read(Logs()[0]);
  EXPECT_TRUE(log.startsWith("\n  * Connecting to target phone\n")) << log.toStdString();
  EXPECT_EQ(log.count("  CANCELED\n"), 2) << log.toStdString();
  EXPECT_TRUE(log.endsWith("    4. Turn on the target phone!!!\n")) << log.toStdString();
  EXPECT_TRUE(LogText().endsWith(QString::fromUtf8(log)));
}

// A folder that takes no file costs one warning line; the job goes on.
TEST_F(SessionLogWindowTest, AFolderThatTakesNoFileWarnsOnceAndTheJobGoesOn) {
  const QString plain = logDir_.filePath("plain");
  {
    QFile file(plain);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  StartWindow();
  const struct {
    const char* what;
    QString folder;
  } cases[] = {{"a regular file", plain}, {"below a regular file", plain + "/logs"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ConnectWithFolderThatTakesNoFile(c.folder);
  }
}

TEST_F(SessionLogWindowTest, AFolderWithoutPermissionsWarnsOnceAndTheJobGoesOn) {
  const QString locked = logDir_.filePath("locked");
  ASSERT_TRUE(QDir().mkpath(locked));
  ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::Permissions()));
  const bool lockedStopsUs = !QFile(locked + "/probe").open(QIODevice::WriteOnly);
  QFile::remove(locked + "/probe");
  if (!lockedStopsUs) {
    QFile::setPermissions(locked,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    GTEST_SKIP() << "permissions do not stop this user (root)";
  }
  StartWindow();
  ConnectWithFolderThatTakesNoFile(locked);
  QFile::setPermissions(locked,
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  EXPECT_EQ(QDir(locked).entryList(QDir::Files), QStringList());
}

}  // namespace
}  // namespace qnv::app::test
