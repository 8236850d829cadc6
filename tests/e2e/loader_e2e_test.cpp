/*
 * Runs the boot loader and flash-driver steps against a simulated phone that has just finished a
 * real UART handshake. Each test checks the log lines and status boxes the step shows, the session
 * state it leaves, and the exact bytes the phone received. The expected bytes are rebuilt from the
 * loader images and encoded command frames. LoaderE2e::Connect must run first: it connects, waits
 * for the phone to see the port close, then clears the view and the phone's log so only the step
 * under test is recorded.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/command_frame.h"
#include "link/loader_download.h"
#include "link/target_images.h"
#include "platform/clock.h"
#include "steps/bootloader_step.h"
#include "steps/connect_step.h"
#include "steps/driver_steps.h"
#include "tests/e2e/sim_phone.h"
#include "tests/support/recording_view.h"

namespace qnv {
namespace {

using test::RecordingView;
using test::SimPhone;
using Bytes = std::vector<uint8_t>;
using Log = std::vector<RecordingView::LogEntry>;
// Colour value the recording view stores for an uncoloured log line.
constexpr int kPlain = RecordingView::kPlain;

void Append(Bytes& out, const LoaderImage& image) {
  out.insert(out.end(), image.bytes.begin(), image.bytes.end());
}
void Append(Bytes& out, std::initializer_list<uint8_t> bytes) {
  out.insert(out.end(), bytes);
}
// Appends the word big-endian, so 0x12345678 becomes 12 34 56 78.
void AppendWord(Bytes& out, uint32_t w) {
  Append(out, {static_cast<uint8_t>(w >> 24), static_cast<uint8_t>(w >> 16),
               static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w)});
}
// Encodes a command frame with the given code and its other two fields zero, as the tool sends it.
void AppendFrame(Bytes& out, uint32_t code) {
  const auto frame = CommandFrame{code, 0, 0}.Encode();
  out.insert(out.end(), frame.begin(), frame.end());
}

// The log minus its last entry, which holds the elapsed time.
Log WithoutLast(Log log) {
  // The guard keeps pop_back away from an empty log, where it would be undefined.
  if (!log.empty()) log.pop_back();
  return log;
}

// A phone in UART download mode after a real handshake; the view is cleared
// so a test sees only its own step.
class LoaderE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every test in this fixture runs with the platform time scale set to 0.1.
    platform::SetTimeScale(0.1);
    // Points the session at the recording view so the steps log into it.
    session_.view = &view_;
  }

  // speedIndex goes into the session; the driver tests use 2, and the boot loader cases map 0 to
  // 115k and 2 to 921k.
  void Connect(SimPhone& phone, int speedIndex = 0) {
    ASSERT_TRUE(phone.Start());
    session_.portNameOverride = phone.PortPath();
    session_.linkMode = LINK_UART;
    session_.speedIndex = speedIndex;
    ASSERT_EQ(ConnectTarget(session_), CONNECT_OK);
    // The phone only notices a close a moment after the tool's call returns, so this waits for it
    // before the open and close history is reset.
    ASSERT_TRUE(phone.WaitUntilClosed());
    view_.Clear();
    phone->Log().Clear();
  }

  RecordingView view_;
  Session session_;
};

struct DriverCase {
  const char* name;
  bool nand;
  bool unknownFlashId;
  // flashType is the expected flashTypeByte, boxes the expected status boxes, and phoneState the
  // simulator's StateName after the step.
  uint8_t flashType;  // session_.flashTypeByte afterwards
  std::vector<std::pair<std::string, StatusBoxStyle>> boxes;
  const char* phoneState;
};

class DriverDownload : public LoaderE2e, public ::testing::WithParamInterface<DriverCase> {};

TEST_P(DriverDownload, LoadsTheDriverAndShowsTheFlashType) {
  const DriverCase& c = GetParam();
  SimPhone phone;
  phone.Options().faults.unknownFlashId = c.unknownFlashId;
  Connect(phone, 2);
  // Clears the driver state, the type byte and the elapsed total so that every value checked
  // afterwards comes from this step alone.
  session_.driverState = DRIVER_NONE;
  session_.flashTypeByte = 0;
  session_.progress.totalElapsedSeconds = 0;

  EXPECT_TRUE(c.nand ? NandDriverDownload(session_) : NorDriverDownload(session_));

  // An unknown flash type is reported but does not fail the step.
  const RecordingView::LogEntry verdict = c.unknownFlashId
                                              ? RecordingView::LogEntry{"FAIL\n", LOG_RED}
                                              : RecordingView::LogEntry{"OK\n", LOG_MARK_BLUE};
  const Log expected = c.nand ? Log{{"\n\n  * NAND Flash Driver Download", LOG_RED},
                                    {"\n     preboot downloading\t\t\t> > > ", kPlain},
                                    {"OK\n", LOG_MARK_BLUE},
                                    {"     NAND Flash driver downloading\t\t> > > ", kPlain},
                                    {"OK\n", LOG_MARK_BLUE},
                                    {"     Flash Type Checking\t\t\t> > > ", kPlain},
                                    verdict}
                              : Log{{"\n\n  * NOR Flash Driver Download", LOG_RED},
                                    {"\n     NOR Flash driver Downloading\t\t> > > ", kPlain},
                                    {"OK\n", LOG_MARK_BLUE},
                                    {"     Flash type Checking\t\t\t> > > ", kPlain},
                                    verdict};
  const Log log = view_.Log();
  // The last entry holds a measured time that changes from run to run, so it is matched by pattern
  // below instead.
  EXPECT_EQ(WithoutLast(log), expected);
  ASSERT_FALSE(log.empty());
  EXPECT_THAT(log.back().text,
              ::testing::MatchesRegex("    \\( Elapsed Time : +[0-9]+\\.[0-9]s\\)\n"));
  EXPECT_EQ(log.back().colour, LOG_RED);
  // The total started at zero, so a positive value shows the step added its own elapsed time.
  EXPECT_GT(session_.progress.totalElapsedSeconds.load(), 0.0);

  EXPECT_EQ(view_.StatusBoxes(), c.boxes);
  EXPECT_EQ(session_.flashTypeByte.load(), c.flashType);
  EXPECT_EQ(session_.driverState.load(), c.nand ? DRIVER_NAND : DRIVER_NOR);
  EXPECT_EQ(phone->StateName(), c.phoneState);
  // A driver step is expected to leave the view's state untouched.
  EXPECT_TRUE(view_.States().empty());

  // Each image opens the port without parity at 115,200, whatever the
  // chosen speed.
  Bytes wire;
  // NAND sends the preboot image before its driver; both paths end with one flash-id question
  // frame.
  if (c.nand) {
    Append(wire, PrebootImage);
    Append(wire, NandDriverImage);
    AppendFrame(wire, FC_NandFlashId);
  } else {
    Append(wire, NorDriverImage);
    AppendFrame(wire, FC_NorFlashId);
  }
  EXPECT_EQ(phone.Received(), wire);
  ASSERT_TRUE(phone.WaitUntilClosed());
  // (A close followed at once by the next open may look like one open to
  // the phone.)
  for (const std::string& event : phone.OpensAndCloses()) {
    // Only a plain "opened" or "closed" is allowed, so no open here may come with the handshake's
    // parity setting.
    EXPECT_TRUE(event == "opened" || event == "closed") << event;
  }
  EXPECT_TRUE(phone.Events("line").empty());
}

// Known flash ids give a type byte and one blue status box; the unknown-id cases expect byte 0x99
// and no box.
INSTANTIATE_TEST_SUITE_P(
    Cases, DriverDownload,
    ::testing::Values(
        DriverCase{
            "Nor", false, false, 0x10, {{"NRX7731TB 256", StatusBoxStyle::NorBlue}}, "nor-driver"},
        DriverCase{"Nand",
                   true,
                   false,
                   0x55,
                   {{"NF5616A01B 256", StatusBoxStyle::NandBlue}},
                   "nand-driver"},
        DriverCase{"NorUnknownType", false, true, 0x99, {}, "nor-driver"},
        DriverCase{"NandUnknownType", true, true, 0x99, {}, "nand-driver"}),
    [](const ::testing::TestParamInfo<DriverCase>& p) { return p.param.name; });

// A driver change: NOR driver, reconnect, NAND driver whose flash-type answer
// never comes; the NAND check must not repeat the NOR type.
TEST_F(LoaderE2e, ReconnectGivesWayAndAMissingNandAnswerLeavesTheTypeUnknown) {
  SimPhone phone;
  // Handshake, NOR driver and its question, reconnect, preboot, NAND driver:
  // then the phone falls silent.
  phone.Options().faults.silenceAfterBytes = 1 + 8512 + 16 + 16 + 2056 + 333116;
  Connect(phone);

  ASSERT_TRUE(NorDriverDownload(session_));
  EXPECT_EQ(session_.driverState.load(), DRIVER_NOR);
  EXPECT_EQ(session_.flashTypeByte.load(), 0x10);

  view_.Clear();
  // A reconnect is expected to drop the driver state back to DRIVER_NONE.
  ReconnectTarget(session_, 0);
  EXPECT_EQ(session_.driverState.load(), DRIVER_NONE);
  // The reconnect frame gets no answer: the step may end before a busy
  // machine lets the phone read it.
  EXPECT_TRUE(phone->WaitFor(
      [](const sim::EventLog& log) { return log.Count("frame", "FC_Reconnect") > 0; }, 30000));
  EXPECT_EQ(phone->StateName(), "download");
  // After the reconnect the session is expected to hold no job link.
  EXPECT_FALSE(session_.jobLink);
  EXPECT_EQ(view_.Calls(), (std::vector<std::string>{
                               "log4:\n   * Reconnecting (Flash Driver Change)",
                               "log:\n    Open Comport\t\t\t\t> > > ",
                               "log3:OK",
                               "log:\n    Now Reconnecting\t\t\t> > > ",
                               "log3:OK",
                               "cancel:1",
                               "state:idle",
                           }));

  view_.Clear();
  ASSERT_TRUE(NandDriverDownload(session_));
  // With no answer the type becomes FLASH_TYPE_UNKNOWN and does not keep the 0x10 left by the NOR
  // check.
  EXPECT_EQ(session_.flashTypeByte.load(), FLASH_TYPE_UNKNOWN);
  const Log log = view_.Log();
  ASSERT_GE(log.size(), 2u);
  // The verdict sits second to last, because the elapsed-time line always comes last.
  EXPECT_EQ(log[log.size() - 2], (RecordingView::LogEntry{"FAIL\n", LOG_RED}));
  EXPECT_TRUE(view_.StatusBoxes().empty());
  // The driver counts as loaded even though its flash-type check failed.
  EXPECT_EQ(session_.driverState.load(), DRIVER_NAND);
}

TEST_F(LoaderE2e, DisconnectForgetsThePhoneAndTheDriver) {
  SimPhone phone;
  Connect(phone);
  ASSERT_TRUE(NorDriverDownload(session_));
  view_.Clear();
  // Disconnecting resets the driver state and the connected flag and updates both status texts in
  // that order.
  DisconnectTarget(session_);
  EXPECT_EQ(session_.driverState.load(), DRIVER_NONE);
  EXPECT_FALSE(session_.connected);
  EXPECT_EQ(view_.Calls(), (std::vector<std::string>{"text[NorStatus]:Disconnected",
                                                     "text[ConnectionStatus]:Disconnected",
                                                     "state:disconnected"}));
}

struct BootloaderCase {
  const char* name;
  int speedIndex;
  // code is the BaudCode byte sent right after the speed stage image, speedText the rate shown in
  // the log header, and switched the phone's "speed" event text.
  BaudCode code;
  const char* speedText;
  const char* switched;  // the phone's note
};

class BootloaderE2e : public LoaderE2e, public ::testing::WithParamInterface<BootloaderCase> {};

TEST_P(BootloaderE2e, SpeedStageThenTheBootLoaderAtTheNewSpeed) {
  const BootloaderCase& c = GetParam();
  SimPhone phone;
  // A strict line loses bytes sent at the wrong speed, so the byte check below only passes if the
  // host switches speed at the right moment.
  phone.Options().strictLine = true;  // bytes at the wrong speed are lost
  Connect(phone, c.speedIndex);
  // Index 4 is shown as COM5 in the log header, one above the index.
  session_.comPortIndex = 4;
  session_.driverState = DRIVER_NOR;

  BootloaderDownload(session_);

  EXPECT_EQ(session_.driverState.load(), DRIVER_NONE);
  EXPECT_TRUE(phone.HasEvent("speed", c.switched));
  EXPECT_TRUE(phone.HasEvent("flash", "NOR boot loader area written, 54292 bytes"));
  const Bytes written = phone->ReadNor(0, BootloaderImage.Length());
  EXPECT_TRUE(written == Bytes(BootloaderImage.bytes.begin(), BootloaderImage.bytes.end()));
  EXPECT_TRUE(phone.Events("line").empty());

  // The speed stage gets the BaudCode byte itself; the boot loader follows
  // after the host reopened at that speed.
  Bytes wire;
  // The wire is the speed stage image, the BaudCode byte with 'Z', two big-endian words, an ack,
  // the boot loader image, its checksum and a final ack.
  Append(wire, SpeedStageImage);
  Append(wire, {c.code, 'Z'});
  AppendWord(wire, 0xBABEFACE);
  AppendWord(wire, 54292);
  Append(wire, {FP_Ack});
  Append(wire, BootloaderImage);
  uint8_t sum = 0;
  // An 8-bit sum that wraps, so the bytes 0xFF and 0x02 give 0x01.
  for (uint8_t b : BootloaderImage.bytes) sum = static_cast<uint8_t>(sum + b);
  Append(wire, {sum, FP_Ack});
  EXPECT_EQ(phone.Received(), wire);
  ASSERT_TRUE(phone.WaitUntilClosed());
  // Two open and close pairs are expected, one for the speed stage and one after the host reopens
  // at the chosen speed.
  EXPECT_EQ(phone.OpensAndCloses(),
            (std::vector<std::string>{"opened", "closed", "opened", "closed"}));

  const std::string rule =
      "-----------------------------------------------------------------------------\n";
  const Log log = view_.Log();
  EXPECT_EQ(WithoutLast(log),
            (Log{{rule + "  Bootloader Download mode ", LOG_BLUE},
                 {std::string("( COM5  BaudRate : ") + c.speedText + " )\n" + rule, LOG_BLUE},
                 {"  bootloader.img Downloading.........", kPlain},
                 {"OK\n", LOG_MARK_BLUE},
                 {"\n  Now Bootloader Downloading........", kPlain},
                 {"OK\n", LOG_BLUE}}));
  ASSERT_FALSE(log.empty());
  EXPECT_THAT(log.back().text,
              ::testing::MatchesRegex("\n \\(Total Elapsed Time : +[0-9]+\\.[0-9]s\\)\n\n"));
  // The last field is true here and false in the failure message of the last test.
  EXPECT_EQ(view_.Messages(), (std::vector<RecordingView::Message>{
                                  {"Bootloader Download available in UART Comport", "", true}}));
  // The view goes busy during the download and ends disconnected.
  EXPECT_EQ(view_.States(), (std::vector<std::string>{"busy", "disconnected"}));
}

INSTANTIATE_TEST_SUITE_P(Cases, BootloaderE2e,
                         ::testing::Values(BootloaderCase{"At115k", 0, BAUD_115200, "115k",
                                                          "speed stage switched to 115200 bit/s"},
                                           BootloaderCase{"At921k", 2, BAUD_921600, "921k",
                                                          "speed stage switched to 921600 bit/s"}),
                         [](const ::testing::TestParamInfo<BootloaderCase>& p) {
                           return p.param.name;
                         });

TEST_F(LoaderE2e, RefusedSpeedStageFailsTheBootLoaderDownload) {
  SimPhone phone;
  // The phone gives a wrong answer to the speed stage, which should stop the download before the
  // boot loader is sent.
  phone.Options().faults.wrongSpeedStageAnswer = true;
  Connect(phone, 1);
  session_.driverState = DRIVER_NOR;
  BootloaderDownload(session_);
  // On this failure the driver state stays DRIVER_NOR and is not cleared as it is on success.
  EXPECT_EQ(session_.driverState.load(), DRIVER_NOR);
  EXPECT_EQ(view_.Messages().back(),
            (RecordingView::Message{"Synchronization error", "Downloading Failure", false}));
  const Log log = view_.Log();
  ASSERT_GE(log.size(), 2u);
  // The step's last two log lines are a red FAIL and a prompt to power-cycle the phone.
  EXPECT_EQ(Log(log.end() - 2, log.end()),
            (Log{{"FAIL\n", LOG_RED}, {"\n  Turn On/Off the target phone!!!\n", LOG_RED}}));
  EXPECT_EQ(view_.States().back(), "disconnected");
}

}  // namespace
}  // namespace qnv
