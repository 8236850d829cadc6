/*
 * Tests connecting to the phone over UART, the connect log line, the early refusals and
 * reconnection after a flash driver change. A ScriptedPhone plays the phone on a pseudo-terminal's
 * master side, while ConnectTarget or ReconnectTarget opens the slave path through
 * portNameOverride. RecordingView records every call as a string such as "log3:OK" or
 * "state:busy", and the tests match on these. SetTimeScale shortens the waits so time-outs arrive
 * in a fraction of their normal time.
 */
#include "steps/connect_step.h"

#include <gtest/gtest.h>
#include <termios.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "link/command_frame.h"
#include "platform/clock.h"
#include "platform/port_names.h"
#include "session/port_notices.h"
#include "tests/support/pty_pair.h"
#include "tests/support/recording_view.h"
#include "tests/support/scripted_phone.h"

namespace qnv {
namespace {

using test::RecordingView;
// The colour value RecordingView gives to uncoloured log entries.
constexpr int kPlain = RecordingView::kPlain;

class UartConnect : public ::testing::Test {
 protected:
  // Every test in this fixture opens the pty's slave in UART mode, with the pty created before the
  // session is pointed at it.
  void SetUp() override {
    // The ACK wait is only about 200 idle rounds; keep it long enough for a
    // busy machine.
    platform::SetTimeScale(0.1);
    ASSERT_TRUE(pty_.Ok());
    session_.view = &view_;
    session_.portNameOverride = pty_.SlavePath();
    session_.linkMode = LINK_UART;
  }

  // Runs ConnectTarget; the phone starts its script once the port is open
  // (the open drops anything that came before).
  ConnectStatus Connect(test::ScriptedPhone& phone) {
    ConnectStatus status = 99;
    // ConnectTarget blocks through the whole handshake, so it runs on a worker thread while this
    // thread drives the phone.
    std::thread worker([&] { status = ConnectTarget(session_); });
    // "Success!!" or " Fail" shows the port open has either succeeded or failed. The wait allows
    // up to 30000 ms before giving up.
    const bool opened = view_.WaitFor(
        [](const std::vector<std::string>& calls) {
          for (const auto& c : calls) {
            if (c == "log3:Success!!\n" || c == "log4: Fail\n") return true;
          }
          return false;
        },
        30000);
    // The phone starts even if the wait failed, and is stopped only after the worker has joined.
    // This way a failed open still lets the thread finish before the fixture is torn down.
    phone.Start();
    worker.join();
    phone.Stop();
    EXPECT_TRUE(opened);
    return status;
  }

  test::PtyPair pty_;
  RecordingView view_;
  Session session_;
};

TEST_F(UartConnect, HandshakeAtEvenParityLeavesThePhoneInDownloadMode) {
  test::ScriptedPhone phone(pty_.MasterFd());
  // The phone sends the boot signal 0xA5, waits for the host's start byte 0xC9, then acknowledges
  // with 0xC9.
  phone.Reply({0xA5}).Expect({0xC9}).Reply({0xC9});
  EXPECT_EQ(Connect(phone), CONNECT_OK);
  EXPECT_EQ(phone.Error(), "");
  EXPECT_EQ(phone.Received(), std::vector<uint8_t>{0xC9});

  // The pseudo-terminal keeps the line settings of the last open; of the
  // parity it keeps only the input check, which the even-parity open sets.
  termios tio{};
  ASSERT_EQ(tcgetattr(pty_.MasterFd(), &tio), 0);
  EXPECT_TRUE(tio.c_iflag & INPCK);
  EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));

  // After a successful connect the session counts as connected, yet the link itself has been
  // closed again.
  EXPECT_TRUE(session_.connected);
  EXPECT_FALSE(session_.connectionLink.IsOpen());
  const std::vector<RecordingView::LogEntry> expected = {
      {"Success!!\n", LOG_BLUE},
      {"\n   - Turn on the target phone immediately!!!!\n", LOG_RED},
      {"      Listen for the BOOT signal\t\t\t> > > ", kPlain},
      {"OK\n", LOG_BLUE},
      {"      Send the Download start signal\t\t> > > ", kPlain},
      {"OK\n", LOG_BLUE},
      {"      Listen for the Download start ACK signal\t> > > ", kPlain},
      {"OK\n", LOG_BLUE},
      {"\n      UART Download Mode\t> > > ", kPlain},
  };
  EXPECT_EQ(view_.Log(), expected);
  // A successful connect shows a single "  Connect" status box and leaves the window busy, with no
  // later state.
  EXPECT_EQ(view_.StatusBoxes(), (std::vector<std::pair<std::string, StatusBoxStyle>>{
                                     {"  Connect", StatusBoxStyle::NandRed}}));
  EXPECT_EQ(view_.States(), std::vector<std::string>{"busy"});
}

// The cable is pulled while the host listens for the boot signal: a port
// error at once (the window's "Comm Error"), with the line that says why,
// not the silent phone's time-out.
TEST_F(UartConnect, PortThatGoesAwayWhileListeningIsAPortError) {
  // No scripted phone here: the host gets only as far as listening for the boot signal.
  ConnectStatus status = 99;
  std::thread worker([&] { status = ConnectTarget(session_); });
  const std::string listening = "log:      Listen for the BOOT signal\t\t\t> > > ";
  EXPECT_TRUE(view_.WaitFor(
      [&listening](const std::vector<std::string>& calls) {
        return std::find(calls.begin(), calls.end(), listening) != calls.end();
      },
      30000));
  // Closing the master side acts like pulling the cable, so the slave's pending read ends with an
  // error.
  pty_.CloseMaster();
  worker.join();
  EXPECT_EQ(status, CONNECT_PORT_ERROR);
  const auto log = view_.Log();
  // Only the last three entries are checked: the listen line, the port-gone line for that path,
  // then FAIL.
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(std::vector<RecordingView::LogEntry>(log.end() - 3, log.end()),
            (std::vector<RecordingView::LogEntry>{
                {"      Listen for the BOOT signal\t\t\t> > > ", kPlain},
                {PortGoneText(pty_.SlavePath()), LOG_RED},
                {"FAIL\n", LOG_RED}}));
  EXPECT_FALSE(session_.connected);
  EXPECT_FALSE(session_.connectionLink.IsOpen());
  EXPECT_EQ(view_.States().back(), "disconnected");
}

struct HandshakeCase {
  const char* name;
  std::vector<uint8_t> beforeStart;  // what the phone sends while the host listens for 0xA5
  bool answersStart;                 // the phone gets 0xC9 and answers with `ack`
  std::vector<uint8_t> ack;
  ConnectStatus status;
  std::vector<RecordingView::LogEntry> lastLog;  // the log's final entries
  std::vector<std::string> states;
};

class UartHandshake : public UartConnect, public ::testing::WithParamInterface<HandshakeCase> {};

// The script is built from the case: first any bytes sent before the start signal, then, if the
// phone answers, a wait for 0xC9 and the acknowledgement, if one is given.
TEST_P(UartHandshake, EndsWithItsStatus) {
  const HandshakeCase& c = GetParam();
  test::ScriptedPhone phone(pty_.MasterFd());
  if (!c.beforeStart.empty()) phone.Reply(c.beforeStart);
  if (c.answersStart) {
    phone.Expect({0xC9});
    if (!c.ack.empty()) phone.Reply(c.ack);
  }
  EXPECT_EQ(Connect(phone), c.status);
  EXPECT_EQ(phone.Error(), "");
  // The start signal goes out only after the boot signal.
  EXPECT_EQ(phone.Received(), c.answersStart ? std::vector<uint8_t>{0xC9} : std::vector<uint8_t>{});
  EXPECT_EQ(session_.connected, c.status == CONNECT_OK);
  EXPECT_FALSE(session_.connectionLink.IsOpen());
  const auto log = view_.Log();
  ASSERT_GE(log.size(), c.lastLog.size());
  // The cast turns the size into a signed offset for the iterator arithmetic.
  EXPECT_EQ(std::vector<RecordingView::LogEntry>(log.end() - static_cast<long>(c.lastLog.size()),
                                                 log.end()),
            c.lastLog);
  EXPECT_EQ(view_.States(), c.states);
}

// The last byte seen before silence decides the result. After 0xA5 the host sends 0xC9. Any other
// last byte gives CONNECT_WRONG_BYTE, but 0xFF, or nothing at all, gives CONNECT_TIMEOUT. For
// example, 12 34 is a wrong byte, while 12 FF is a time-out. A missing or wrong acknowledgement
// passes through the "idle" state before "disconnected".
INSTANTIATE_TEST_SUITE_P(
    Cases, UartHandshake,
    ::testing::Values(
        HandshakeCase{"NoiseBeforeTheBootSignalIsSkipped",
                      {0x00, 0x37, 0xFF, 0x5A, 0xA5},
                      true,
                      {0xC9},
                      CONNECT_OK,
                      {{"OK\n", LOG_BLUE}, {"\n      UART Download Mode\t> > > ", kPlain}},
                      {"busy"}},
        HandshakeCase{"SilenceIsATimeout",
                      {},
                      false,
                      {},
                      CONNECT_TIMEOUT,
                      {{"FAIL\n", LOG_RED},
                       {"      (Check Comport connection & Bootloader existence)\n", LOG_BLUE}},
                      {"busy", "disconnected"}},
        HandshakeCase{"NoiseThenSilenceIsAWrongByte",
                      {0x12, 0x34},
                      false,
                      {},
                      CONNECT_WRONG_BYTE,
                      {{"      Listen for the BOOT signal\t\t\t> > > ", kPlain},
                       {"Wrong code! Try again\n", LOG_RED}},
                      {"busy", "disconnected"}},
        HandshakeCase{"FfAsTheLastByteCountsAsSilence",
                      {0x12, 0xFF},
                      false,
                      {},
                      CONNECT_TIMEOUT,
                      {{"FAIL\n", LOG_RED},
                       {"      (Check Comport connection & Bootloader existence)\n", LOG_BLUE}},
                      {"busy", "disconnected"}},
        HandshakeCase{"NoAcknowledgementIsATimeout",
                      {0xA5},
                      true,
                      {},
                      CONNECT_TIMEOUT,
                      {{"      Listen for the Download start ACK signal\t> > > ", kPlain},
                       {"Timeout\n", LOG_BLUE}},
                      {"busy", "idle", "disconnected"}},
        HandshakeCase{"AWrongAcknowledgementIsAWrongByte",
                      {0xA5},
                      true,
                      {0x33},
                      CONNECT_WRONG_BYTE,
                      {{"      Listen for the Download start ACK signal\t> > > ", kPlain},
                       {"Wrong code\n", LOG_BLUE}},
                      {"busy", "idle", "disconnected"}}),
    [](const ::testing::TestParamInfo<HandshakeCase>& p) { return p.param.name; });

// The port line names the port the connect opens: "COM<n>" for a numbered
// port the port map leaves alone (its ttyS), the device a mapped one opens
// with its COM name after it, the device path for one given by path (never
// COM1 for it), and a path's control characters as visible symbols on the
// one line.
TEST(ConnectLog, NamesThePortAboutToBeOpened) {
  struct Case {
    int comPortIndex;
    const char* path;
    platform::PortMap map;
    const char* line;
  };
  // comPortIndex n names COM(n+1), and a path in portNameOverride wins over the index. Map keys
  // match regardless of case ("com3" maps COM3). A map entry for another COM number, or one
  // pointing where COM3 goes anyway (ttyS2), changes nothing. Control characters appear as Unicode
  // control pictures, so a newline shows as U+240A and a tab as U+2409.
  const Case cases[] = {
      {2, "", {}, "\n     Try to open COM3\t>"},
      {-1, "/dev/ttyUSB0", {}, "\n     Try to open /dev/ttyUSB0\t>"},
      {0, "/dev/serial/by-id/usb-phone", {}, "\n     Try to open /dev/serial/by-id/usb-phone\t>"},
      {-1, "/tmp/a\nb", {}, "\n     Try to open /tmp/a\u240Ab\t>"},
      // Through the port map.
      {2, "", {{"com3", "/dev/ttyUSB0"}}, "\n     Try to open /dev/ttyUSB0 (COM3)\t>"},
      {2, "", {{"COM4", "/dev/ttyUSB0"}}, "\n     Try to open COM3\t>"},
      {2, "", {{"COM3", "/dev/ttyS2"}}, "\n     Try to open COM3\t>"},  // where COM3 goes anyway
      {2, "", {{"COM3", "/tmp/a\tb"}}, "\n     Try to open /tmp/a\u2409b (COM3)\t>"},
      {2, "", {{"COM3", "usb:fffe:fffd"}}, "\n     Try to open usb:fffe:fffd (COM3)\t>"},
      {-1, "/dev/pts/7", {{"COM1", "/dev/ttyUSB0"}}, "\n     Try to open /dev/pts/7\t>"},
  };
  for (const Case& c : cases) {
    // The port map is process-wide, so each case replaces it completely.
    platform::SetPortMap(c.map);
    RecordingView view;
    Session session;
    session.view = &view;
    session.comPortIndex = c.comPortIndex;
    session.portNameOverride = c.path;
    LogConnecting(session);
    EXPECT_EQ(view.Log(), (std::vector<RecordingView::LogEntry>{
                              {"\n  * Connecting to target phone", LOG_RED},
                              {c.line, LOG_BLUE},
                          }))
        << c.path << " " << c.line;
  }
  // Empties the map so later tests do not inherit the last case's entry.
  platform::SetPortMap({});
}

// Both an unset port (index -1, no path) and a bare name that resolves to no device give
// CONNECT_NO_PORT. Only "busy" is reported, with no "disconnected" afterwards.
TEST(ConnectChecks, NoUsablePortGivesMinusThreeBeforeAnythingIsOpened) {
  platform::SetTimeScale(0.05);
  for (const char* override : {"", "ttyUSB0"}) {
    RecordingView view;
    Session session;
    session.view = &view;
    session.comPortIndex = -1;
    session.portNameOverride = override;  // "ttyUSB0" resolves to no device
    EXPECT_EQ(ConnectTarget(session), CONNECT_NO_PORT) << override;
    EXPECT_EQ(view.Calls(), std::vector<std::string>{"state:busy"});
    EXPECT_FALSE(session.connected);
  }
}

// speedIndex 3 lies outside the speed list. It is refused after "busy" and followed by
// "disconnected".
TEST(ConnectChecks, SpeedOutsideTheListGivesTwo) {
  platform::SetTimeScale(0.05);
  RecordingView view;
  Session session;
  session.view = &view;
  session.comPortIndex = 0;
  session.speedIndex = 3;
  EXPECT_EQ(ConnectTarget(session), CONNECT_WRONG_SPEED);
  EXPECT_EQ(view.Calls(), (std::vector<std::string>{"state:busy", "state:disconnected"}));
}

// A path that cannot be opened logs " Fail" in colour 4 after "busy". This refusal reports no
// "disconnected" state.
TEST(ConnectChecks, UartPortThatDoesNotOpenGivesMinusOne) {
  platform::SetTimeScale(0.05);
  RecordingView view;
  Session session;
  session.view = &view;
  session.portNameOverride = "/dev/qnv-no-such-port";
  EXPECT_EQ(ConnectTarget(session), CONNECT_PORT_ERROR);
  EXPECT_EQ(view.Calls(), (std::vector<std::string>{"state:busy", "log4: Fail\n"}));
}

// After a driver change the window stays busy only for the items that go
// straight on with their job (1, 4, 7), and only when the phone was told.
TEST(Reconnect, ItemsThatGoOnWithTheirJobStayBusy) {
  platform::SetTimeScale(0.05);
  // Every choice sends the reconnect frame and forgets the driver. Only the final "state:idle"
  // depends on the choice.
  for (int choice : {-1, 0, 1, 2, 4, 7, 8}) {
    SCOPED_TRACE(choice);
    test::PtyPair pty;
    ASSERT_TRUE(pty.Ok());
    test::ScriptedPhone phone(pty.MasterFd());
    // The phone expects one FC_Reconnect frame with both arguments zero.
    phone.ExpectFrame(FC_Reconnect, 0, 0);
    phone.Start();
    RecordingView view;
    Session session;
    session.view = &view;
    session.portNameOverride = pty.SlavePath();
    session.driverState = DRIVER_NAND;
    ReconnectTarget(session, choice);
    phone.Stop();
    EXPECT_EQ(phone.Error(), "");
    // Sixteen bytes is everything the phone receives, so no more than the one frame is sent.
    EXPECT_EQ(phone.Received().size(), 16u);
    EXPECT_EQ(session.driverState.load(), DRIVER_NONE);
    EXPECT_FALSE(session.jobLink);
    std::vector<std::string> expected = {"log4:\n   * Reconnecting (Flash Driver Change)",
                                         "log:\n    Open Comport\t\t\t\t> > > ",
                                         "log3:OK",
                                         "log:\n    Now Reconnecting\t\t\t> > > ",
                                         "log3:OK",
                                         "cancel:1"};
    // Choices 1, 4 and 7 leave the window busy, because their job carries on after the reconnect.
    if (choice != 1 && choice != 4 && choice != 7) expected.push_back("state:idle");
    EXPECT_EQ(view.Calls(), expected);
  }
}

// With no port to open, the host logs FAIL. It still forgets the driver, cancels and goes idle,
// even for choice 4.
TEST(Reconnect, WithoutAPortTheWindowGoesIdle) {
  platform::SetTimeScale(0.05);
  RecordingView view;
  Session session;
  session.view = &view;
  session.portNameOverride = "/dev/qnv-no-such-port";
  session.driverState = DRIVER_NOR;
  ReconnectTarget(session, 4);
  EXPECT_EQ(session.driverState.load(), DRIVER_NONE);
  EXPECT_EQ(view.Calls(),
            (std::vector<std::string>{"log4:\n   * Reconnecting (Flash Driver Change)",
                                      "log:\n    Open Comport\t\t\t\t> > > ", "log4:FAIL",
                                      "cancel:1", "state:idle"}));
}

// In USB mode no port is opened and no frame is sent. The driver state is simply reset, with
// "idle" reported both before and after the cancel.
TEST(Reconnect, UsbModeOnlyForgetsTheDriver) {
  platform::SetTimeScale(0.05);
  RecordingView view;
  Session session;
  session.view = &view;
  session.linkMode = LINK_USB;
  session.driverState = DRIVER_NAND;
  ReconnectTarget(session, 1);
  EXPECT_EQ(session.driverState.load(), DRIVER_NONE);
  EXPECT_EQ(view.Calls(), (std::vector<std::string>{"state:idle", "cancel:1", "state:idle"}));
}

}  // namespace
}  // namespace qnv
