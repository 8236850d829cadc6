/*
 * Checks the text of the window title. `TitleText` picks between a progress form, a port form and
 * a disconnected form in a fixed order, and `DateText` writes the date as eight digits. The window
 * tests drive `OnTimerTick` by hand before and after a job, and one test lets the real timer fire
 * to show that it writes the title by itself.
 */
#include <QThread>

#include "app/title_text.h"
#include "session/session.h"
#include "window_fixture.h"

namespace qnv::app::test {
namespace {

// Non-zero progress wins even when disconnected or above 100. Otherwise a connected link shows the
// port, where index 2 gives COM3 and 9 gives COM10 (index plus one). Otherwise the title says
// Disconnected, whatever the link mode.
TEST(TitleText, RulesInOrder) {
  const struct {
    int percent;
    uint8_t linkMode;
    bool connected;
    int com;
    const char* title;
  } cases[] = {
      {37, LINK_UART, true, 2, " 37% Done...   VKT4410 Downloader v1.0 for VTQ83LM05R"},
      {100, LINK_USB, false, 2, " 100% Done...   VKT4410 Downloader v1.0 for VTQ83LM05R"},
      {112, LINK_USB, true, 2, " 112% Done...   VKT4410 Downloader v1.0 for VTQ83LM05R"},
      {0, LINK_UART, true, 2, " COM3 (UART)   VKT4410 Downloader v1.0 for VTQ83LM05R"},
      {0, LINK_USB, true, 9, " COM10 (USB)   VKT4410 Downloader v1.0 for VTQ83LM05R"},
      {0, LINK_UART, false, 2, " Disconnected             VKT4410 Downloader v1.0 for VTQ83LM05R"},
      {0, LINK_USB, false, 2, " Disconnected             VKT4410 Downloader v1.0 for VTQ83LM05R"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TitleText(c.percent, c.linkMode, c.connected, c.com), c.title);
  }
}

TEST(TitleText, DateTextIsYearMonthDay) {
  platform::LocalDateTime d;
  // Month and day are padded to two digits: year 2006, month 3, day 25 gives "20060325".
  d.year = 2006, d.month = 3, d.day = 25;
  EXPECT_EQ(platform::DateText(d), "20060325");
  d.month = 12, d.day = 1;
  EXPECT_EQ(platform::DateText(d), "20061201");
  d.month = 10, d.day = 10;
  EXPECT_EQ(platform::DateText(d), "20061010");
}

TEST_F(WindowTest, TitleAfterTheFirstTickAndAfterAJob) {
  Open();
  // Before any tick the title is the bare program name, with no prefix.
  EXPECT_EQ(Dlg().windowTitle(), "VKT4410 Downloader v1.0 for VTQ83LM05R");
  Dlg().OnTimerTick();
  EXPECT_EQ(Dlg().windowTitle(),
            " Disconnected             VKT4410 Downloader v1.0 for VTQ83LM05R");
  EXPECT_EQ(Dlg().CurrentDateText(), platform::DateText(platform::LocalNow()));

  // A job over UART on COM3 reports 50%, then ends in the idle state.
  Dlg().Context().linkMode = LINK_UART;
  Dlg().Context().comPortIndex = 2;
  Dlg().Context().connected = true;
  Dlg().Context().progress.percent = 50;
  Dlg().OnTimerTick();
  EXPECT_EQ(Dlg().windowTitle(), " 50% Done...   VKT4410 Downloader v1.0 for VTQ83LM05R");
  // After the idle state the next tick shows the port form, so no percent above 0 is left for
  // `TitleText` to pick.
  Dlg().EnterIdleState();
  Dlg().OnTimerTick();
  EXPECT_EQ(Dlg().windowTitle(), " COM3 (UART)   VKT4410 Downloader v1.0 for VTQ83LM05R");
}

TEST_F(WindowTest, TheTimerItselfSetsTheTitle) {
  Open();
  const QString first = Dlg().windowTitle();
  // Up to 400 rounds of pumping events and sleeping about 10 ms each, roughly four seconds or
  // more, ending early once the title differs from the one at start-up.
  for (int i = 0; i < 400 && Dlg().windowTitle() == first; ++i) {
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(10);
  }
  EXPECT_EQ(Dlg().windowTitle(),
            " Disconnected             VKT4410 Downloader v1.0 for VTQ83LM05R");
}

}  // namespace
}  // namespace qnv::app::test
