/*
 * Tests of how the downloader window reads and writes its settings file, named after the
 * executable with ".INI" in the config folder. Starting with no file shows defaults and writes
 * nothing, and stored values outside their range fall back. Each cable, USB and UART, keeps its
 * own port index, and a restart restores only port, speed, download count and image-set path.
 * Store() opens a separate Profile on the same file, so tests seed values before Open() or
 * Reopen() and check what the window wrote. The [Ports] map, the jobs' settings object and the
 * WireTrace value all go through that same file.
 */
#include <QComboBox>
#include <QRadioButton>
#include <filesystem>
#include <fstream>

#include "app/downloader_app.h"
#include "platform/port_names.h"
#include "platform/profile.h"
#include "platform/wire_trace.h"
#include "window_fixture.h"

namespace qnv::app::test {
namespace {

class SettingsTest : public WindowTest {
 protected:
  platform::Profile Store() { return platform::Profile(SettingsPath()); }
  QComboBox* Box(int id) { return qobject_cast<QComboBox*>(W(id)); }
  // The operator picks an entry of a drop-down list.
  void Pick(int id, int index) {
    Box(id)->setCurrentIndex(index);
    emit Box(id)->activated(index);
  }
  void Click(int id) { qobject_cast<QAbstractButton*>(W(id))->click(); }
};

TEST_F(SettingsTest, FileIsNamedAfterTheExecutableInTheConfigFolder) {
  // configDir_ is the fixture's config folder; the file name is the executable's file name plus
  // ".INI".
  const std::string path = SettingsPath();
  EXPECT_EQ(path, configDir_.path().toStdString() + "/" +
                      QFileInfo(QCoreApplication::applicationFilePath()).fileName().toStdString() +
                      ".INI");
}

TEST_F(SettingsTest, NoFileGivesAnEmptyImageSetPathAndWritesNothing) {
  Open();
  EXPECT_EQ(Text(ctl::PATH_IMGSET), "");
  EXPECT_EQ(Dlg().Context().paths[ItemKey::ImageSet], "");
  EXPECT_EQ(Box(ctl::COM_BOX)->currentText(), "COM1");
  EXPECT_EQ(Box(ctl::BAUD_BOX)->currentText(), "115K");
  EXPECT_EQ(Text(ctl::DOWNLOAD_COUNT), "0");
  // Showing the defaults must not create the settings file.
  EXPECT_FALSE(std::filesystem::exists(SettingsPath()));
}

TEST_F(SettingsTest, DownloadCountOutsideItsRangeReadsAsZero) {
  const struct {
    int stored;
    int shown;
  } cases[] = {{10001, 0}, {-5, 0}, {10000, 10000}, {0, 0}, {17, 17}};
  for (const auto& c : cases) {
    Store().WriteInt("QuokkaDL", "m_nDownloadNum", c.stored);
    Reopen();
    EXPECT_EQ(Text(ctl::DOWNLOAD_COUNT).toInt(), c.shown) << c.stored;
    EXPECT_EQ(Dlg().Context().downloadCount, c.shown) << c.stored;
  }
}

TEST_F(SettingsTest, ContentListCodePageIsReadAtStartUp) {
  Open();
  // CP1252 is used when no code page is stored.
  EXPECT_EQ(Dlg().Context().contentListCodePage, "CP1252");
  Store().WriteString("QuokkaDL", "ContentListCodePage", "CP932");
  Reopen();
  EXPECT_EQ(Dlg().Context().contentListCodePage, "CP932");
}

TEST_F(SettingsTest, EachCableKeepsItsOwnPort) {
  Store().WriteInt("QuokkaDL", "UartPort", 2);
  Open();
  // Starting with the USB cable and no USB port stored: the UART port.
  EXPECT_TRUE(qobject_cast<QRadioButton*>(W(ctl::BY_USB))->isChecked());
  EXPECT_EQ(Box(ctl::COM_BOX)->currentIndex(), 2);

  Pick(ctl::COM_BOX, 4);  // COM5 with " by USB"
  // A pick on USB stores only UsbPort; UartPort keeps the 2 seeded above.
  EXPECT_EQ(Store().GetInt("QuokkaDL", "UsbPort", -1), 4);
  EXPECT_EQ(Store().GetInt("QuokkaDL", "UartPort", -1), 2);
  EXPECT_EQ(Dlg().Context().comPortIndex, 4);

  // Switching cable loads that cable's stored index into the box: UART shows COM3 (2), and back on
  // USB it shows COM5 (4).
  Click(ctl::BY_UART);
  EXPECT_EQ(Box(ctl::COM_BOX)->currentText(), "COM3");
  EXPECT_EQ(Dlg().Context().cable, Cable::Uart);
  EXPECT_EQ(Dlg().Context().comPortIndex, 2);
  Pick(ctl::COM_BOX, 6);
  EXPECT_EQ(Store().GetInt("QuokkaDL", "UartPort", -1), 6);
  EXPECT_EQ(Store().GetInt("QuokkaDL", "UsbPort", -1), 4);

  Click(ctl::BY_USB);
  EXPECT_EQ(Box(ctl::COM_BOX)->currentText(), "COM5");
  EXPECT_EQ(Dlg().Context().cable, Cable::Usb);
}

TEST_F(SettingsTest, StoredUsbPortWinsAtStartUp) {
  Store().WriteInt("QuokkaDL", "UartPort", 2);
  Store().WriteInt("QuokkaDL", "UsbPort", 9);
  Open();
  // With both stored, UsbPort 9 is used at start, and index 9 is COM10.
  EXPECT_EQ(Box(ctl::COM_BOX)->currentText(), "COM10");
  EXPECT_EQ(Dlg().Context().comPortIndex, 9);
}

TEST_F(SettingsTest, RestartRestoresPortSpeedCountAndImageSetPathOnly) {
  Open();
  Pick(ctl::COM_BOX, 3);
  Pick(ctl::BAUD_BOX, 2);
  EXPECT_EQ(Store().GetInt("QuokkaDL", "m_nBaudRate", -1), 2);
  // What the choosers store.
  auto store = Store();
  store.WriteInt("QuokkaDL", "m_nDownloadNum", 12);
  store.WriteString("QuokkaDL", "m_strImageFileName", "/images/phone.img");
  // "QuokkaDl" still lands in the QuokkaDL section, because section names ignore case.
  store.WriteString("QuokkaDl", "m_strParamDepFileName", "/images/sysparm_dep.img");
  store.WriteString("QuokkaDL", "m_strRscrFileName", "/images/Rscr.rc1");
  store.WriteString("QuokkaDL", "m_strRscr2FileName", "/images/Rscr2.rc2");
  store.WriteString("QuokkaDL", "m_strFactoryFSFileName", "/images/phone.hvz");
  store.WriteString("QuokkaDL", "m_strManualImage", "/images/m.img");

  Reopen();
  EXPECT_EQ(Box(ctl::COM_BOX)->currentText(), "COM4");
  EXPECT_EQ(Box(ctl::BAUD_BOX)->currentText(), "921K");
  EXPECT_EQ(Dlg().Context().speedIndex, 2);
  EXPECT_EQ(Text(ctl::DOWNLOAD_COUNT), "12");
  EXPECT_EQ(Text(ctl::PATH_IMGSET), "/images/phone.img");
  EXPECT_EQ(Dlg().Context().paths[ItemKey::ImageSet], "/images/phone.img");
  for (int id : {ctl::PATH_CALSET, ctl::PATH_RSRC1, ctl::PATH_RSRC2, ctl::PATH_HVZ,
                 ctl::PATH_ENTIRE_FLASH, ctl::PATH_NOR_MANUAL, ctl::PATH_NAND_MANUAL}) {
    EXPECT_EQ(Text(id), "") << id;
  }
  EXPECT_EQ(Dlg().Context().paths[ItemKey::Calset], "");
  EXPECT_EQ(Dlg().Context().paths[ItemKey::ManualNor], "");
}

TEST_F(SettingsTest, PortIndicesOutsideTheListsFallBackToTheFirstEntry) {
  // 99 lies past the COM list and 7 past the speed list; both fall back to index 0.
  Store().WriteInt("QuokkaDL", "UsbPort", 99);
  Store().WriteInt("QuokkaDL", "m_nBaudRate", 7);
  Open();
  EXPECT_EQ(Dlg().Context().comPortIndex, 0);
  EXPECT_EQ(Box(ctl::COM_BOX)->currentText(), "COM1");
  EXPECT_EQ(Dlg().Context().speedIndex, 0);
  EXPECT_EQ(Box(ctl::BAUD_BOX)->currentText(), "115K");
}

TEST_F(SettingsTest, PortMapOfTheSameFileReachesTheSerialLayer) {
  {
    std::filesystem::create_directories(std::filesystem::path(SettingsPath()).parent_path());
    // The key is written as lower-case com3, yet ResolvePortName("COM3") still finds it.
    std::ofstream(SettingsPath()) << "[Ports]\ncom3=/dev/ttyUSB0\n[QuokkaDL]\nUsbPort=2\n";
  }
  Open();
  EXPECT_EQ(platform::ResolvePortName("COM3"), "/dev/ttyUSB0");
  EXPECT_EQ(platform::ResolvePortName(Dlg().Context().PortName()), "/dev/ttyUSB0");
  // This fixture does not restore the map, so the test clears what Open() installed.
  platform::SetPortMap({});
}

}  // namespace
}  // namespace qnv::app::test

namespace qnv::app::test {
namespace {

TEST_F(SettingsTest, TheJobsWriteIntoTheSameFile) {
  Open();
  ASSERT_NE(Dlg().Context().settings, nullptr);
  // The image-set chooser writes one companion under "QuokkaDl".
  Dlg().Context().settings->SetString("QuokkaDl", "m_strParamDepFileName",
                                      "/images/sysparm_dep.img");
  Dlg().Context().settings->SetInt("QuokkaDL", "m_nDownloadNum", 3);
  EXPECT_EQ(Store().GetString("QuokkaDL", "m_strParamDepFileName", ""), "/images/sysparm_dep.img");
  Reopen();
  // The count written through the jobs' settings object comes back after a restart.
  EXPECT_EQ(Text(ctl::DOWNLOAD_COUNT), "3");
}

// The hidden WireTrace value starts the trace into its file; without it no
// trace runs. A file that cannot be written is reported, not shown.
TEST_F(SettingsTest, WireTraceValueStartsTheTrace) {
  const std::string trace = configDir_.path().toStdString() + "/wire.txt";
  std::filesystem::create_directories(std::filesystem::path(SettingsPath()).parent_path());
  DownloaderSettings settings(SettingsPath());
  std::string error;
  // With no WireTrace value stored, the call succeeds and starts no trace.
  EXPECT_TRUE(StartWireTraceFromSettings(settings, &error));
  EXPECT_FALSE(platform::WireTraceOn());

  settings.WriteString(DownloaderSettings::kWireTrace, trace);
  ASSERT_TRUE(StartWireTraceFromSettings(settings, &error)) << error;
  EXPECT_TRUE(platform::WireTraceOn());
  const uint8_t ack = 0x2D;
  // One byte traced toward the phone. The line shows the port, ">" for ToPhone, the byte in hex
  // and its label in brackets.
  platform::TraceWire("COM1", platform::WireDirection::ToPhone, &ack, 1, 1);
  platform::StopWireTrace();
  std::ifstream in(trace);
  std::string header, line;
  std::getline(in, header);
  std::getline(in, line);
  EXPECT_EQ(header.rfind("# wire trace started", 0), 0u) << header;
  EXPECT_NE(line.find(" COM1 > 2D  [FP_Ack]"), std::string::npos) << line;

  // A path in a folder that does not exist makes the start fail, names the path in the error and
  // leaves no trace running.
  settings.WriteString(DownloaderSettings::kWireTrace, "/qnv-no-such-folder/wire.txt");
  EXPECT_FALSE(StartWireTraceFromSettings(settings, &error));
  EXPECT_NE(error.find("/qnv-no-such-folder/wire.txt"), std::string::npos) << error;
  EXPECT_FALSE(platform::WireTraceOn());
}

}  // namespace
}  // namespace qnv::app::test
