/*
 * Checks the flash-type status box and the loader steps on a serial port that cannot be opened.
 * Each step's view calls are compared in order with a RecordingView. These include log lines, the
 * failure box and the closing window state. The driver state is checked to stay as it was.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "link/loader_download.h"
#include "platform/clock.h"
#include "steps/bootloader_step.h"
#include "steps/driver_steps.h"
#include "tests/support/recording_view.h"

namespace qnv {
namespace {

using test::RecordingView;

// Every known code puts exactly one status box up, with the chip's name. The NOR chips, codes
// 0x10, 0x11 and 0x26, take NorBlue; the rest take NandBlue.
TEST(FlashTypeBox, EveryKnownByteNamesItsChipInTheBoxOfItsFlash) {
  struct Row {
    uint8_t code;
    const char* name;
    StatusBoxStyle box;  // the box of its flash, in blue
  };
  constexpr StatusBoxStyle kNor = StatusBoxStyle::NorBlue;
  constexpr StatusBoxStyle kNand = StatusBoxStyle::NandBlue;
  const Row rows[] = {
      {0x10, "NRX7731TB 256", kNor},   {0x11, "NRX7731BB 256", kNor},   {0x26, "MLC NOR 512", kNor},
      {0x14, "TR14", kNand},           {0x24, "TR24", kNand},           {0x34, "TR34", kNand},
      {0x55, "NF5616A01B 256", kNand}, {0x56, "NF1216A02B 512", kNand},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RecordingView view;
    EXPECT_TRUE(ShowFlashType(view, row.code));
    EXPECT_EQ(view.StatusBoxes(),
              (std::vector<std::pair<std::string, StatusBoxStyle>>{{row.name, row.box}}));
  }
}

TEST(FlashTypeBox, UnknownBytesChangeNoBox) {
  // 0x12 and 0x25 sit next to known codes but are not known; each unknown code returns false and
  // makes no view call.
  for (uint8_t code : {uint8_t{0x00}, uint8_t{0x12}, uint8_t{0x25}, FLASH_TYPE_UNKNOWN}) {
    RecordingView view;
    EXPECT_FALSE(ShowFlashType(view, code)) << int{code};
    EXPECT_TRUE(view.Calls().empty());
  }
}

// The step routines on a port that cannot be opened: each reports the
// failure its own way and leaves the driver state alone.
TEST(LoaderSteps, FailuresAreReportedAndLeaveTheDriverState) {
  // A smaller time scale shortens the steps' waits.
  platform::SetTimeScale(0.05);
  struct Case {
    const char* name;
    bool (*step)(Session&);
    std::vector<std::string> calls;
  };
  // Both steps show the same "COM port error" box. Their log lines differ in wording and spacing,
  // and the NOR step ends disconnected while the NAND step ends idle.
  const Case cases[] = {
      {"NOR driver",
       NorDriverDownload,
       {"log4:\n\n  * NOR Flash Driver Download",
        "log:\n     NOR Flash driver Downloading\t\t> > > ",
        "msg[Downloading Failure]:COM port error", "log4:FAIL\n",
        "log4:\n   Turn On/Off the target phone!!!\n", "state:disconnected"}},
      {"NAND driver",
       NandDriverDownload,
       {"log4:\n\n  * NAND Flash Driver Download", "log:\n     preboot downloading\t\t\t> > > ",
        "msg[Downloading Failure]:COM port error", "log4:FAIL\n",
        "log4:\n  Turn On/Off the target phone!!!\n", "state:idle"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingView view;
    Session session;
    session.view = &view;
    session.connectionLink.portName = "/dev/qnv-no-such-port";
    session.connectionLink.baudCode = BAUD_115200;
    session.driverState = DRIVER_NOR;
    EXPECT_FALSE(c.step(session));
    EXPECT_EQ(view.Calls(), c.calls);
    // A failed download keeps DRIVER_NOR, even for the NAND step.
    EXPECT_EQ(session.driverState.load(), DRIVER_NOR);
  }
}

TEST(LoaderSteps, BootLoaderDownloadThatCannotOpenThePortEndsDisconnected) {
  platform::SetTimeScale(0.05);
  RecordingView view;
  Session session;
  session.view = &view;
  // The index 2 is shown as COM3, and speed index 1 as 460k. The override names the port that
  // fails to open.
  session.comPortIndex = 2;
  session.portNameOverride = "/dev/qnv-no-such-port";
  session.speedIndex = 1;
  session.driverState = DRIVER_NAND;
  BootloaderDownload(session);
  const std::string rule =
      "-----------------------------------------------------------------------------\n";
  EXPECT_EQ(
      view.Calls(),
      (std::vector<std::string>{
          "app:Bootloader Download available in UART Comport", "state:busy",
          "log3:" + rule + "  Bootloader Download mode ", "log3:( COM3  BaudRate : 460k )\n" + rule,
          "log:  bootloader.img Downloading.........", "msg[Downloading Failure]:COM port error",
          "log4:FAIL\n", "log4:\n  Turn On/Off the target phone!!!\n", "state:disconnected"}));
  // As with the driver steps, the failure leaves the driver state as it was.
  EXPECT_EQ(session.driverState.load(), DRIVER_NAND);
}

}  // namespace
}  // namespace qnv
