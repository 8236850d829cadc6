/*
 * Runs the boot handshake steps over a pseudo-terminal pair, with a scripted phone on the master
 * side that checks what the host sends and replies on cue. It covers the wait for the boot signal,
 * the one-byte download start and its echo, the USB flash loader sent in pieces with progress
 * reports, and the flash type question. Each test stops the phone, then checks that its script
 * raised no error and what it received.
 */
#include "link/boot_handshake.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/command_frame.h"
#include "link/protocol_timings.h"
#include "link/target_images.h"
#include "platform/cancel.h"
#include "platform/clock.h"
#include "tests/support/pty_pair.h"
#include "tests/support/scripted_phone.h"

namespace qnv {
namespace {

using Bytes = std::vector<uint8_t>;

class HandshakeWire : public ::testing::Test {
 protected:
  void SetUp() override {
    // Scaling time to 0.05 shortens the waits, so the silence cases end quickly.
    platform::SetTimeScale(0.05);
    ASSERT_TRUE(pty_.Ok());
    link_.portName = pty_.SlavePath();
    link_.baudCode = BAUD_115200;
    // Each test starts with the port open at 115,200 and no parity; TearDown's Reset closes it.
    ASSERT_EQ(PortOpen(link_, LinkParity::None), RC_OK);
  }
  void TearDown() override { link_.Reset(); }

  test::PtyPair pty_;
  platform::CancelToken cancel_;
  SerialLink link_{cancel_};
};

struct WaitCase {
  const char* name;
  Bytes sent;  // what the phone sends while the host waits for 0xA5
  ResultCode result;
  uint8_t last;
};

class WaitForBoot : public HandshakeWire, public ::testing::WithParamInterface<WaitCase> {};

// The step tells a silent phone from a wrong one by the last byte alone.
TEST_P(WaitForBoot, EndsWithTheWantedByteOrTheLastOneSeen) {
  const WaitCase& c = GetParam();
  test::ScriptedPhone phone(pty_.MasterFd());
  // With nothing scripted, the phone stays silent and the wait times out.
  if (!c.sent.empty()) phone.Reply(c.sent);
  phone.Start();
  uint8_t last = 0x00;
  EXPECT_EQ(WaitForBootSignal(link_, &last), c.result);
  phone.Stop();
  EXPECT_EQ(phone.Error(), "");
  EXPECT_EQ(last, c.last);
  // Waiting for the signal sends nothing to the phone.
  EXPECT_TRUE(phone.Received().empty());
}

// Silence reports 0xFF as the last byte, so a phone that last sent 0xFF cannot be told from a
// silent one. Any other noise byte survives as the last.
INSTANTIATE_TEST_SUITE_P(
    Cases, WaitForBoot,
    ::testing::Values(WaitCase{"NoiseBeforeTheSignalIsSkipped", {0x00, 0x37, 0xA5}, RC_OK, 0xA5},
                      WaitCase{"SilenceLeavesFf", {}, RC_NO_RESPONSE, 0xFF},
                      WaitCase{
                          "NoiseThenSilenceKeepsTheLastByte", {0x12, 0x34}, RC_NO_RESPONSE, 0x34},
                      WaitCase{"FfLastLooksLikeSilence", {0x12, 0xFF}, RC_NO_RESPONSE, 0xFF}),
    [](const ::testing::TestParamInfo<WaitCase>& p) { return p.param.name; });

TEST_F(HandshakeWire, DownloadStartIsOneByteAndItsEchoIsTheAck) {
  test::ScriptedPhone phone(pty_.MasterFd());
  // The 0x33 is noise ahead of the echo; the ack wait skips it and reports the echoed byte as
  // last.
  phone.Expect({DOWNLOAD_START}).Reply({0x33, DOWNLOAD_START});
  phone.Start();
  ASSERT_EQ(SendDownloadStart(link_), RC_OK);
  uint8_t last = 0;
  EXPECT_EQ(WaitForDownloadAck(link_, &last), RC_OK);
  EXPECT_EQ(last, DOWNLOAD_START);
  phone.Stop();
  EXPECT_EQ(phone.Error(), "");
  EXPECT_EQ(phone.Received(), Bytes{DOWNLOAD_START});
}

TEST_F(HandshakeWire, DownloadStartOnAClosedPortFails) {
  link_.Reset();
  EXPECT_EQ(SendDownloadStart(link_), RC_COM_PORT_ERROR);
}

TEST_F(HandshakeWire, UsbLoaderGoesOutWholeInPiecesWithAReportEach) {
  const LoaderImage& loader = UsbFlashLoaderImage;
  test::ScriptedPhone phone(pty_.MasterFd());
  phone.Expect(Bytes(loader.bytes.begin(), loader.bytes.end()));
  phone.Start();
  std::vector<size_t> reports;
  EXPECT_EQ(SendUsbFlashLoader(link_,
                               [&](size_t sent, size_t total) {
                                 EXPECT_EQ(total, loader.Length());
                                 reports.push_back(sent);
                               }),
            RC_OK);
  // The last piece may still be in the line when the send returns.
  EXPECT_TRUE(phone.WaitScriptDone(20000));
  phone.Stop();
  EXPECT_EQ(phone.Error(), "");
  EXPECT_EQ(phone.Received().size(), loader.Length());
  // One report per full piece plus one for the final part gives Length / piece size + 1 reports.
  // Each full piece reports the running total and the last reports the whole length.
  ASSERT_EQ(reports.size(), loader.Length() / USB_LOADER_PIECE_SIZE + 1);
  for (size_t i = 0; i + 1 < reports.size(); ++i) {
    EXPECT_EQ(reports[i], (i + 1) * USB_LOADER_PIECE_SIZE);
  }
  EXPECT_EQ(reports.back(), loader.Length());
}

TEST_F(HandshakeWire, UsbLoaderPiecesAllGoEvenAfterAFailure) {
  link_.Reset();  // every piece fails at once
  size_t reports = 0;
  // Every piece is still attempted and reported after a failure, and the port error comes back at
  // the end.
  EXPECT_EQ(SendUsbFlashLoader(link_, [&](size_t, size_t) { ++reports; }), RC_COM_PORT_ERROR);
  EXPECT_EQ(reports, UsbFlashLoaderImage.Length() / USB_LOADER_PIECE_SIZE + 1);
}

TEST_F(HandshakeWire, FlashTypeIsTheAnswerToItsQuestion) {
  test::ScriptedPhone phone(pty_.MasterFd());
  // The true argument asks the NAND question and false asks the NOR one; the phone answers only
  // the first.
  phone.ExpectFrame(FC_NandFlashId, 0, 0).Reply({0x55}).ExpectFrame(FC_NorFlashId, 0, 0);
  phone.Start();
  uint8_t answer = 0;
  EXPECT_EQ(ReadFlashType(link_, true, &answer), RC_OK);
  EXPECT_EQ(answer, 0x55);
  // No answer: a time-out, and the byte is left alone.
  answer = 0x42;
  EXPECT_EQ(ReadFlashType(link_, false, &answer), RC_NO_RESPONSE);
  EXPECT_EQ(answer, 0x42);
  phone.Stop();
  EXPECT_EQ(phone.Error(), "");
  // Both questions went out as full command frames.
  EXPECT_EQ(phone.Received().size(), 2 * COMMAND_FRAME_SIZE);
}

}  // namespace
}  // namespace qnv
