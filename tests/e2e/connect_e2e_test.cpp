/*
 * Drives the connect step end to end against a simulated phone over UART and USB cables, checking
 * the returned status, the session's connected flag, the exact log entries with their colours, the
 * view's states and the bytes each side sent. Each test configures a SimPhone through its options
 * and faults, starts it, points the session at it with Use, then calls ConnectTarget once. The
 * fixture shortens every wait with a time scale and attaches a RecordingView, so log lines,
 * progress positions and status boxes are all captured for comparison. Parameterized suites cover
 * noise before the UART boot signal, different flash chip identities over USB, and flash checks
 * that fail.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "link/command_frame.h"
#include "link/loader_download.h"
#include "link/protocol_timings.h"
#include "link/target_images.h"
#include "platform/clock.h"
#include "steps/connect_step.h"
#include "tests/e2e/sim_phone.h"
#include "tests/support/recording_view.h"

namespace qnv {
namespace {

using test::RecordingView;
using test::SimPhone;
// Colour value the recording view gives to uncoloured log text, used throughout the expected logs.
constexpr int kPlain = RecordingView::kPlain;

class ConnectE2e : public ::testing::Test {
 protected:
  // The 0.1 scale makes the step's timed waits run faster; the view must be attached before
  // ConnectTarget or its log lines would not be recorded.
  void SetUp() override {
    platform::SetTimeScale(0.1);
    session_.view = &view_;
  }

  // Replaces the real port name with the simulator's port path, so the step opens the fake phone;
  // speedIndex defaults to the first speed.
  void Use(SimPhone& phone, uint8_t linkMode, int speedIndex = 0) {
    session_.portNameOverride = phone.PortPath();
    session_.linkMode = linkMode;
    session_.speedIndex = speedIndex;
  }

  // The log entries after the first entry equal to `from`.
  std::vector<RecordingView::LogEntry> LogFrom(const RecordingView::LogEntry& from) const {
    // Taken as a copy once, so the search and the returned slice see the same entries.
    const auto log = view_.Log();
    auto it = std::find(log.begin(), log.end(), from);
    // A missing anchor yields an empty vector, so the test fails on the comparison instead of
    // reading past the end.
    return it == log.end() ? std::vector<RecordingView::LogEntry>{}
                           : std::vector<RecordingView::LogEntry>(it + 1, log.end());
  }

  RecordingView view_;
  Session session_;
};

TEST_F(ConnectE2e, UartHandshakeLeavesThePhoneInDownloadMode) {
  SimPhone phone;
  ASSERT_TRUE(phone.Start());
  Use(phone, LINK_UART, 2);
  ASSERT_EQ(ConnectTarget(session_), CONNECT_OK);

  // Open with parity checking (even parity), 0xA5 from the phone, 0xC9
  // back, the phone's 0xC9, close. The speed choice does not matter here.
  ASSERT_TRUE(phone.WaitUntilClosed());
  EXPECT_EQ(phone.OpensAndCloses(),
            (std::vector<std::string>{"opened for the handshake", "closed"}));
  // Only one byte reaches the phone over UART; the rest of the exchange is the phone's own output
  // checked below.
  EXPECT_EQ(phone.Received(), std::vector<uint8_t>{0xC9});
  const auto sent = phone.Sent();
  ASSERT_GE(sent.size(), 2u);
  EXPECT_EQ(sent.front(), 0xA5);
  EXPECT_EQ(sent.back(), 0xC9);
  EXPECT_EQ(phone->StateName(), "download");
  // The line stays at 115200 even though speed index 2 was chosen.
  EXPECT_EQ(phone->LineSpeed(), 115200u);
  EXPECT_TRUE(phone.Events("line").empty());  // no speed or parity mismatch

  EXPECT_TRUE(session_.connected);
  // The log is compared whole, so any extra or reordered line, or a changed colour, fails the
  // test.
  EXPECT_EQ(view_.Log(), (std::vector<RecordingView::LogEntry>{
                             {"Success!!\n", LOG_BLUE},
                             {"\n   - Turn on the target phone immediately!!!!\n", LOG_RED},
                             {"      Listen for the BOOT signal\t\t\t> > > ", kPlain},
                             {"OK\n", LOG_BLUE},
                             {"      Send the Download start signal\t\t> > > ", kPlain},
                             {"OK\n", LOG_BLUE},
                             {"      Listen for the Download start ACK signal\t> > > ", kPlain},
                             {"OK\n", LOG_BLUE},
                             {"\n      UART Download Mode\t> > > ", kPlain},
                         }));
}

// One UART fault scenario: the faults given to the simulator, the status ConnectTarget must
// return, and one log entry that must appear.
struct UartFault {
  const char* name;
  sim::FaultOptions faults;
  ConnectStatus status;
  RecordingView::LogEntry verdict;
};

class UartConnectFaults : public ConnectE2e, public ::testing::WithParamInterface<UartFault> {};

// The session is connected only when the expected status is CONNECT_OK, checked for both outcomes.
TEST_P(UartConnectFaults, BootSignalWait) {
  SimPhone phone;
  phone.Options().faults = GetParam().faults;
  ASSERT_TRUE(phone.Start());
  Use(phone, LINK_UART);
  EXPECT_EQ(ConnectTarget(session_), GetParam().status);
  EXPECT_TRUE(view_.HasLog(GetParam().verdict.text, GetParam().verdict.colour));
  EXPECT_EQ(session_.connected, GetParam().status == CONNECT_OK);
  // The port is closed again whatever the outcome.
  EXPECT_TRUE(phone.WaitUntilClosed());
}

// The case names pair only=false with noise followed by the boot signal, and only=true with noise
// followed by silence.
sim::FaultOptions Noise(int bytes, bool only) {
  sim::FaultOptions f;
  f.noiseBytes = bytes;
  f.noiseOnly = only;
  return f;
}

INSTANTIATE_TEST_SUITE_P(Cases, UartConnectFaults,
                         ::testing::Values(UartFault{"NoiseBeforeTheSignal",
                                                     Noise(5, false),
                                                     CONNECT_OK,
                                                     {"OK\n", LOG_BLUE}},
                                           UartFault{"NoiseThenSilence",
                                                     Noise(5, true),
                                                     CONNECT_WRONG_BYTE,
                                                     {"Wrong code! Try again\n", LOG_RED}}),
                         [](const ::testing::TestParamInfo<UartFault>& p) { return p.param.name; });

// A power-on delay of 1000000 ms outlasts every wait of the step, so the boot signal never comes.
TEST_F(ConnectE2e, SilentPhoneIsATimeout) {
  SimPhone phone;
  phone.Options().powerOn = sim::PowerOn::AtStart;
  phone.Options().powerOnDelayMs = 1000000;  // stays off
  ASSERT_TRUE(phone.Start());
  Use(phone, LINK_UART);
  EXPECT_EQ(ConnectTarget(session_), CONNECT_TIMEOUT);
  EXPECT_EQ(LogFrom({"      Listen for the BOOT signal\t\t\t> > > ", kPlain}),
            (std::vector<RecordingView::LogEntry>{
                {"FAIL\n", LOG_RED},
                {"      (Check Comport connection & Bootloader existence)\n", LOG_BLUE}}));
  // Nothing is sent to a silent phone, and the view passes from busy straight to disconnected.
  EXPECT_TRUE(phone.Received().empty());
  EXPECT_EQ(view_.States(), (std::vector<std::string>{"busy", "disconnected"}));
}

// Expected progress positions for the loader upload: eleven steps of 32768 bytes each, with
// integer percent of the loader's length, then a final 100. With eleven steps, sent reaches 360448
// bytes before the closing entry; the twelve entries match the twelve ">" marks in the log.
std::vector<int> LoaderPercentages() {
  std::vector<int> percent;
  const size_t total = UsbFlashLoaderImage.Length();
  size_t sent = 0;
  for (int i = 0; i < 11; ++i) {
    sent += 32768;
    percent.push_back(static_cast<int>(sent * 100 / total));
  }
  percent.push_back(100);
  return percent;
}

// The chip ids the simulated phone reports and the status boxes the view must then show after the
// connect box.
struct UsbFlashCase {
  const char* name;
  uint8_t norId;
  uint8_t nandId;
  std::vector<std::pair<std::string, StatusBoxStyle>> boxes;
};

class UsbConnect : public ConnectE2e, public ::testing::WithParamInterface<UsbFlashCase> {};

TEST_P(UsbConnect, LateUsbPortIsFoundAndTheLoaderUploaded) {
  const UsbFlashCase& c = GetParam();
  SimPhone phone;
  phone.Options().cable = sim::Cable::Usb;
  // At 2500 ms the port appears only after some open attempts have failed, which the " Comport
  // Detected" line confirms.
  phone.Options().usbAppearMs = 2500;  // well after the first open attempts
  phone.Options().norFlashId = c.norId;
  phone.Options().nandFlashId = c.nandId;
  ASSERT_TRUE(phone.Start());
  Use(phone, LINK_USB, 1);
  ASSERT_EQ(ConnectTarget(session_), CONNECT_OK);

  EXPECT_TRUE(session_.connected);
  EXPECT_EQ(phone->StateName(), "usb-loader");
  // Handshake, then the loader whole, then the two flash questions.
  std::vector<uint8_t> expected{0xC9};
  expected.insert(expected.end(), UsbFlashLoaderImage.bytes.begin(),
                  UsbFlashLoaderImage.bytes.end());
  for (uint32_t code : {uint32_t{FC_NorFlashId}, uint32_t{FC_NandFlashId}}) {
    const auto frame = CommandFrame{code, 0, 0}.Encode();
    expected.insert(expected.end(), frame.begin(), frame.end());
  }
  EXPECT_EQ(phone.Received(), expected);

  // Some open attempts failed before the port appeared.
  const auto log = view_.Log();
  ASSERT_FALSE(log.empty());
  EXPECT_TRUE(view_.HasLog(" Comport Detected\n", LOG_BLUE));
  EXPECT_EQ(LogFrom({"\n      Send USB Flashloader image\t\t\t", kPlain}),
            (std::vector<RecordingView::LogEntry>{
                {">", LOG_BLUE},
                {">", LOG_BLUE},
                {">", LOG_BLUE},
                {">", LOG_BLUE},
                {">", LOG_BLUE},
                {">", LOG_BLUE},
                {">", LOG_BLUE},
                {">", LOG_BLUE},
                {">", LOG_BLUE},
                {">", LOG_BLUE},
                {">", LOG_BLUE},
                {">", LOG_BLUE},
                {" OK\n", LOG_BLUE},
                {"\n      Check NOR Flash ID & Initialize flash\t\t> > >", kPlain},
                {" OK\n", LOG_BLUE},
                {"      Check NAND Flash ID & Initialize flash\t\t> > >", kPlain},
                {" OK\n", LOG_BLUE},
                {"\r      USB Download mode -> ", kPlain}}));
  EXPECT_EQ(view_.ProgressPositions(), LoaderPercentages());
  // The session's own progress ends at 100, matching the last view position.
  EXPECT_EQ(session_.progress.percent.load(), 100);
  auto boxes = c.boxes;
  // The connect box always comes first, before the two chip boxes of the case.
  boxes.insert(boxes.begin(), {"  Connect", StatusBoxStyle::NandRed});
  EXPECT_EQ(view_.StatusBoxes(), boxes);
}

// Each case pairs a NOR and a NAND chip id with the box texts the view must show for that pair.
INSTANTIATE_TEST_SUITE_P(
    Cases, UsbConnect,
    ::testing::Values(UsbFlashCase{"DefaultChips",
                                   0x10,
                                   0x55,
                                   {{"NRX7731TB 256", StatusBoxStyle::NorBlue},
                                    {"NF5616A01B 256", StatusBoxStyle::NandBlue}}},
                      UsbFlashCase{"OtherChips",
                                   0x26,
                                   0x34,
                                   {{"MLC NOR 512", StatusBoxStyle::NorBlue},
                                    {"TR34", StatusBoxStyle::NandBlue}}}),
    [](const ::testing::TestParamInfo<UsbFlashCase>& p) { return p.param.name; });

// The phone never powers on, so no USB port ever appears; the whole log is 24 blue ">" marks
// followed by the red not-detected line.
TEST_F(ConnectE2e, UsbPortThatNeverAppearsGivesMinusFourAfter121Attempts) {
  SimPhone phone;
  phone.Options().cable = sim::Cable::Usb;
  phone.Options().powerOn = sim::PowerOn::AtStart;
  phone.Options().powerOnDelayMs = 1000000;  // the phone stays off: no USB port
  ASSERT_TRUE(phone.Start());
  Use(phone, LINK_USB);
  EXPECT_EQ(ConnectTarget(session_), CONNECT_USB_NOT_DETECTED);
  std::vector<RecordingView::LogEntry> expected(24, {">", LOG_BLUE});
  expected.push_back({"\r      USB Comport is not detected\n", LOG_RED});
  EXPECT_EQ(view_.Log(), expected);
  EXPECT_EQ(view_.States(), (std::vector<std::string>{"busy", "disconnected"}));
  EXPECT_FALSE(session_.connected);
}

// The time scale shortens the search for the phone's USB port no further
// than the silence floor: a port that shows up after the scaled search
// would have ended (as when a busy machine holds the phone back) is found.
TEST_F(ConnectE2e, UsbPortLaterThanTheScaledSearchIsFound) {
  SimPhone phone;
  phone.Options().cable = sim::Cable::Usb;
  // 3 s of wall-clock time at this scale: more than 121 scaled tries take.
  phone.Options().usbAppearMs = 30000;
  ASSERT_TRUE(phone.Start());
  Use(phone, LINK_USB);
  // Checks the test's premise: 30000 ms at scale 0.1 is 3000 ms, which must stay below the silence
  // floor for the late port to be found.
  ASSERT_LT(30000 * platform::TimeScale(), IDLE_SILENCE_FLOOR_MS);
  EXPECT_EQ(ConnectTarget(session_), CONNECT_OK);
  EXPECT_TRUE(view_.HasLog(" Comport Detected\n", LOG_BLUE));
  EXPECT_TRUE(session_.connected);
}

// One failing USB flash check: the simulator faults, the expected status, and the log line that
// the failure verdict follows.
struct UsbFlashFailure {
  const char* name;
  sim::FaultOptions faults;
  ConnectStatus status;
  const char* failedCheck;  // the log line just before " FAIL\n"
};

class UsbFlashCheckFails : public ConnectE2e,
                           public ::testing::WithParamInterface<UsbFlashFailure> {};

TEST_P(UsbFlashCheckFails, EndsDisconnected) {
  const UsbFlashFailure& c = GetParam();
  SimPhone phone;
  phone.Options().cable = sim::Cable::Usb;
  // The port is there at once, so each failure comes from the flash checks, not from the port
  // search.
  phone.Options().usbAppearMs = 0;
  phone.Options().faults = c.faults;
  ASSERT_TRUE(phone.Start());
  Use(phone, LINK_USB);
  EXPECT_EQ(ConnectTarget(session_), c.status);
  // After the failing check come exactly the red FAIL and the prompt to power-cycle the phone,
  // with nothing further logged.
  EXPECT_EQ(LogFrom({c.failedCheck, kPlain}),
            (std::vector<RecordingView::LogEntry>{
                {" FAIL\n", LOG_RED}, {"\n  Turn On/Off the target phone!!!\n", LOG_RED}}));
  EXPECT_EQ(view_.States().back(), "disconnected");
  EXPECT_FALSE(session_.connected);
  // The port is closed even after a failed flash check.
  EXPECT_TRUE(phone.WaitUntilClosed());
}

// Faults under which the phone reports a flash id the step does not accept; the NOR check fails
// first.
sim::FaultOptions UnknownId() {
  sim::FaultOptions f;
  f.unknownFlashId = true;
  return f;
}

// The phone falls silent after that many received bytes, so the NOR check succeeds and the NAND
// question goes unanswered.
sim::FaultOptions SilentAfterNorCheck() {
  sim::FaultOptions f;
  f.silenceAfterBytes = 1 + 387644 + 16;  // handshake, loader, NOR question
  return f;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UsbFlashCheckFails,
    ::testing::Values(UsbFlashFailure{"UnknownNorTypeIsAWrongByte", UnknownId(), CONNECT_WRONG_BYTE,
                                      "\n      Check NOR Flash ID & Initialize flash\t\t> > >"},
                      UsbFlashFailure{"NoNandAnswerAfterAGoodNorCheckIsATimeout",
                                      SilentAfterNorCheck(), CONNECT_TIMEOUT,
                                      "      Check NAND Flash ID & Initialize flash\t\t> > >"}),
    [](const ::testing::TestParamInfo<UsbFlashFailure>& p) { return p.param.name; });

}  // namespace
}  // namespace qnv
