// The phone's state machines fed byte by byte, without a port or timing.
#include <gtest/gtest.h>
#include <zlib.h>

#include "tests/sim/phone_test_support.h"

namespace qnv::sim::testing {
namespace {

using namespace wire;

// Turns each parameter's name field into the gtest case name; it is shared by every parameterised
// suite here whose parameter type has a name member.
struct CaseName {
  template <class P>
  std::string operator()(const ::testing::TestParamInfo<P>& p) const {
    return p.param.name;
  }
};

// ---- Boot handshake -------------------------------------------------------

struct HandshakeCase {
  const char* name;
  // How many bytes the phone sends before its first boot signal, or in all when noiseOnly is set.
  int noiseBytes;
  bool noiseOnly;
  bool expectBootSignal;
};

class Handshake : public ::testing::TestWithParam<HandshakeCase> {};

// The port opened with the parity check switches the phone on. Forty ticks of 50 ms collect two
// seconds of line output. The bytes before the first kBootSignal count as noise: they must number
// exactly noiseBytes and be neither kDownloadStart nor 0xFF.
TEST_P(Handshake, BootSignalThenDownloadStartEcho) {
  const HandshakeCase& c = GetParam();
  SimOptions o;
  o.faults.noiseBytes = c.noiseBytes;
  o.faults.noiseOnly = c.noiseOnly;
  Phone phone(o);
  phone.core.PortOpened(0, true);  // the operator switches the phone on
  EXPECT_EQ(phone.State(), "boot-window");
  Bytes line;
  for (int i = 0; i < 40; ++i) {
    const Bytes out = phone.Tick(50);
    line.insert(line.end(), out.begin(), out.end());
  }
  size_t noise = 0;
  while (noise < line.size() && line[noise] != kBootSignal) ++noise;
  EXPECT_EQ(noise, static_cast<size_t>(c.noiseBytes));
  for (size_t i = 0; i < noise; ++i) {
    EXPECT_NE(line[i], kDownloadStart);
    EXPECT_NE(line[i], 0xFF);
  }
  // With noise only, no boot signal ever appears, so the scan above runs to the end of what was
  // collected.
  if (!c.expectBootSignal) {
    EXPECT_EQ(noise, line.size());
    return;
  }
  EXPECT_GT(line.size() - noise, 10u);           // sent again and again
  EXPECT_EQ(phone.Send({0x00, 0x37}), Bytes{});  // anything else is not an answer
  EXPECT_EQ(phone.Send({kDownloadStart}), Bytes{kDownloadStart});
  EXPECT_EQ(phone.State(), "download");
  EXPECT_EQ(phone.Tick(100), Bytes{});  // no more boot signals
}

INSTANTIATE_TEST_SUITE_P(Cases, Handshake,
                         ::testing::Values(HandshakeCase{"Clean", 0, false, true},
                                           HandshakeCase{"Noise", 5, false, true},
                                           HandshakeCase{"NoiseOnly", 6, true, false}),
                         CaseName());

// A 500 ms boot window ends before the 600 ms tick, so the phone is in normal boot and
// kDownloadStart gets no echo.
TEST(Handshake, AfterTheBootWindowThePhoneIgnoresTheLine) {
  SimOptions o;
  o.bootWindowMs = 500;
  Phone phone(o);
  phone.core.PortOpened(0, true);
  phone.Tick(600);
  EXPECT_EQ(phone.State(), "normal-boot");
  EXPECT_EQ(phone.Send({kDownloadStart}), Bytes{});
  // The operator's next handshake open restarts it.
  phone.core.PortOpened(phone.now, true);
  EXPECT_EQ(phone.State(), "boot-window");
}

TEST(Handshake, OpenWithoutParityCheckDoesNotSwitchThePhoneOn) {
  Phone phone;
  // An open without the parity check leaves the phone off, and it sends nothing on later ticks.
  phone.core.PortOpened(0, false);
  EXPECT_EQ(phone.State(), "off");
  EXPECT_EQ(phone.Tick(100), Bytes{});
}

// ---- Target images --------------------------------------------------------

struct ImageCase {
  const char* name;
  // Which cable the phone is wired to; it decides which images are accepted and whether the port
  // open uses the parity check.
  Cable cable;
  std::vector<Bytes> images;
  std::string state;  // after the images
  Bytes answer;       // what the phone said after the last image
};

class Images : public ::testing::TestWithParam<ImageCase> {};

// The phone is powered and opened, and one tick with no time passing is run. Then the download
// start is sent and each image in turn. Only the reply to the last image is kept and compared.
TEST_P(Images, RecognisedByLengthAndHeader) {
  const ImageCase& c = GetParam();
  SimOptions o;
  o.cable = c.cable;
  Phone phone(o);
  phone.core.PowerOn(0);
  phone.core.PortOpened(0, c.cable == Cable::Uart);
  phone.Tick(0);
  phone.Send({kDownloadStart});
  Bytes answer;
  for (const Bytes& image : c.images) answer = phone.Send(image);
  EXPECT_EQ(phone.State(), c.state);
  EXPECT_EQ(answer, c.answer);
}

// An image is taken only when its length and its header both match and the cable and earlier
// images allow it. The NAND driver needs the preboot first, the USB loader needs USB, and the NOR
// driver needs the UART. An unknown length at the NOR load address and the NOR length at the NAND
// address are both refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, Images,
    ::testing::Values(
        ImageCase{"NorDriver", Cable::Uart, {NorDriverImage()}, "nor-driver", {}},
        ImageCase{"PrebootThenNandDriver",
                  Cable::Uart,
                  {PrebootImage(), NandDriverImage()},
                  "nand-driver",
                  {}},
        ImageCase{"SpeedStage", Cable::Uart, {SpeedStageImage()}, "download", {kSpeedStageReady}},
        ImageCase{"UsbLoaderOverUsb", Cable::Usb, {UsbLoaderImage()}, "usb-loader", {}},
        ImageCase{"NandDriverWithoutPreboot", Cable::Uart, {NandDriverImage()}, "refused", {}},
        ImageCase{"UsbLoaderOverUart", Cable::Uart, {UsbLoaderImage()}, "refused", {}},
        ImageCase{"NorDriverOverUsb", Cable::Usb, {NorDriverImage()}, "refused", {}},
        ImageCase{"UnknownHeader",
                  Cable::Uart,
                  {Image(kNorDriverImageFacts.loadAddress, 8000)},
                  "refused",
                  {}},
        ImageCase{"WrongLoadAddress",
                  Cable::Uart,
                  {Image(kNandDriverImageFacts.loadAddress, kNorDriverImageFacts.length)},
                  "refused",
                  {}}),
    CaseName());

TEST(Images, ImageArrivingInSmallPiecesIsStillRecognised) {
  Phone phone;
  phone.ToDownloadMode();
  const Bytes image = NorDriverImage();
  // Seven-byte pieces, the last one cut short by std::min. Recognition must not depend on the
  // image arriving in one piece.
  for (size_t at = 0; at < image.size(); at += 7) {
    phone.Send(Bytes(image.begin() + at, image.begin() + std::min(image.size(), at + 7)));
  }
  EXPECT_EQ(phone.State(), "nor-driver");
  EXPECT_EQ(phone.Send(Frame(kNorFlashId)), Bytes{0x10});
}

TEST(Images, RefusedPhoneStaysSilent) {
  Phone phone;
  phone.ToDownloadMode();
  // Once refused, the phone stays silent even for a valid driver image. The refusal is logged just
  // once.
  phone.Send(Image(0x12345678, 100));
  EXPECT_EQ(phone.State(), "refused");
  EXPECT_EQ(phone.Send(NorDriverImage()), Bytes{});
  EXPECT_EQ(phone.log.Count("refused", "unknown image header"), 1u);
}

// ---- Speed stage and boot-loader dialogue ---------------------------------

TEST(BootLoader, SpeedStageSwitchesThenTakesTheBootLoader) {
  // Speed code 0x8B switches the line to 921600. The boot loader dialogue then runs as follows:
  // announce the address word and length (kImageOK), ack (block size echoed), image plus its 8-bit
  // sum (kSectorOK), ack (kFinished). The image lands at NOR offset 0 and the byte after it stays
  // erased. The phone then returns to download mode at 115200.
  Phone phone;
  phone.ToDownloadMode();
  EXPECT_EQ(phone.Send(SpeedStageImage()), Bytes{kSpeedStageReady});
  EXPECT_EQ(phone.Send({0x8B}), Bytes{kSpeedStageSwitched});
  EXPECT_EQ(phone.core.LineSpeed(), 921600u);
  EXPECT_EQ(phone.Send({kBootLoaderStart}), Bytes{kBootSignal});
  const uint32_t length = kBootloaderImageFacts.length;
  const Bytes image = Pattern(length, 3);
  EXPECT_EQ(phone.Send(Cat({Word(kBootLoaderAddressWord), Word(length)})), Bytes{kImageOK});
  EXPECT_EQ(phone.Send({kAck}), Cat({Bytes{kReturnBlockSize}, Word(length)}));
  EXPECT_EQ(phone.Send(Cat({image, Bytes{Sum(image)}})), Bytes{kSectorOK});
  EXPECT_EQ(phone.Send({kAck}), Bytes{kFinished});
  EXPECT_EQ(phone.flash.nor.Read(0, length), image);
  EXPECT_EQ(phone.flash.nor.at(length), 0xFF);
  EXPECT_EQ(phone.State(), "download");
  EXPECT_EQ(phone.core.LineSpeed(), 115200u);
}

TEST(BootLoader, BadChecksumAsksForTheImageAgainWithoutChecksum) {
  Phone phone;
  phone.ToDownloadMode();
  phone.Send(SpeedStageImage());
  phone.Send({0x88});
  phone.Send({kBootLoaderStart});
  phone.Send(Cat({Word(kBootLoaderAddressWord), Word(1000)}));
  phone.Send({kAck});
  const Bytes image = Pattern(1000, 4);
  // The sum is off by one, so the phone asks for the image again, and the resend carries no
  // checksum byte.
  EXPECT_EQ(phone.Send(Cat({image, Bytes{static_cast<uint8_t>(Sum(image) + 1)}})), Bytes{kResend});
  EXPECT_EQ(phone.Send(image), Bytes{kSectorOK});
  EXPECT_EQ(phone.flash.nor.Read(0, 1000), image);
}

TEST(BootLoader, WrongAnnouncementsAreRefused) {
  struct Case {
    uint32_t address, length;
    uint8_t answer;
  };
  // A wrong address word gets kAddrWrong. A length of 0x10001 and a length of zero both get
  // kImageTooLarge, while 1000 is accepted in the test above.
  for (const Case& c :
       {Case{0x12345678, 1000, kAddrWrong}, Case{kBootLoaderAddressWord, 0x10001, kImageTooLarge},
        Case{kBootLoaderAddressWord, 0, kImageTooLarge}}) {
    Phone phone;
    phone.ToDownloadMode();
    phone.Send(SpeedStageImage());
    phone.Send({0x8A});
    phone.Send({kBootLoaderStart});
    EXPECT_EQ(phone.Send(Cat({Word(c.address), Word(c.length)})), Bytes{c.answer}) << c.address;
  }
}

TEST(BootLoader, UnknownSpeedCodeIsRefused) {
  Phone phone;
  phone.ToDownloadMode();
  phone.Send(SpeedStageImage());
  // Speed code 0x89 is not accepted: no reply, and the phone refuses everything after.
  EXPECT_EQ(phone.Send({0x89}), Bytes{});
  EXPECT_EQ(phone.State(), "refused");
}

// ---- NOR program ----------------------------------------------------------

// Runs one NOR section as the tool does; the phone chooses the blocks.
// Corrupts the checksum of block `badSumAt` once.
Bytes ProgramNor(Phone& phone, uint32_t address, const Bytes& data, int badSumAt = -1,
                 int* resends = nullptr) {
  // Each phone reply ends with a 4-byte big-endian block size n that the phone chooses. The tool
  // answers with the next n bytes and their sum. The first byte of the following reply is that
  // block's status, and the rest is the next size. A size of zero ends the section with an 8-byte
  // reply. A reply shorter than 4 bytes, or any status other than kSectorOK or kResend, ends it
  // too.
  Bytes status;
  Bytes reply = phone.Send(Frame(kNorProgram, address, static_cast<uint32_t>(data.size())));
  size_t at = 0;
  int block = 0;
  bool corrupted = false;
  while (true) {
    if (reply.size() < 4) return status;
    // Big-endian: the bytes 00 00 10 00 give n = 0x1000.
    const uint32_t n =
        uint32_t{reply[0]} << 24 | uint32_t{reply[1]} << 16 | uint32_t{reply[2]} << 8 | reply[3];
    if (n == 0) {
      EXPECT_EQ(reply.size(), 8u);
      return status;
    }
    Bytes chunk(data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at + n));
    uint8_t sum = Sum(chunk);
    // The corrupted flag limits the bad sum to the first attempt, so the resend of that block
    // carries the right sum.
    if (block == badSumAt && !corrupted) {
      corrupted = true;
      sum = static_cast<uint8_t>(sum + 1);
    }
    reply = phone.Send(Cat({chunk, Bytes{sum}}));
    status.push_back(reply.at(0));
    reply.erase(reply.begin());
    if (status.back() == kSectorOK) {
      at += n;
      ++block;
    } else if (status.back() == kResend) {
      if (resends) ++*resends;
    } else {
      return status;
    }
  }
}

// 0x4800 bytes in 0x1000 blocks make four full blocks and one of 0x800, hence five kSectorOK. The
// injected resend at block 2 adds one kResend without losing data, and the byte just past the
// section stays erased.
TEST(NorProgram, BlocksOfThePhonesSizeWithAResend) {
  SimOptions o;
  o.programBlockSize = 0x1000;
  o.faults.resendAtBlock = 2;
  Phone phone(o);
  phone.LoadNorDriver();
  const Bytes data = Pattern(0x4800, 9);  // four full blocks and a half one
  int resends = 0;
  const Bytes status = ProgramNor(phone, 0x20000, data, -1, &resends);
  EXPECT_EQ(resends, 1);
  EXPECT_EQ(std::count(status.begin(), status.end(), kSectorOK), 5);
  EXPECT_EQ(phone.flash.nor.Read(0x20000, 0x4800), data);
  EXPECT_EQ(phone.flash.nor.at(0x24800), 0xFF);
  EXPECT_EQ(phone.log.Count("fault", "FP_Resend at block 2"), 1u);
}

TEST(NorProgram, WrongChecksumFromTheToolIsAskedAgain) {
  SimOptions o;
  // 0x1000 bytes in 0x800 blocks give two blocks. Corrupting block 1's sum once costs exactly one
  // resend.
  o.programBlockSize = 0x800;
  Phone phone(o);
  phone.LoadNorDriver();
  const Bytes data = Pattern(0x1000, 10);
  int resends = 0;
  ProgramNor(phone, 0, data, 1, &resends);
  EXPECT_EQ(resends, 1);
  EXPECT_EQ(phone.flash.nor.Read(0, 0x1000), data);
}

TEST(NorProgram, FailAtBlockEndsTheSection) {
  SimOptions o;
  o.programBlockSize = 0x400;
  // With 0x400 blocks, block 0 succeeds and block 1 fails, so ProgramNor stops after two statuses.
  o.faults.failAtBlock = 1;
  Phone phone(o);
  phone.LoadNorDriver();
  const Bytes status = ProgramNor(phone, 0, Pattern(0x1000, 1));
  EXPECT_EQ(status, (Bytes{kSectorOK, kFailed}));
}

// ---- NAND program ---------------------------------------------------------

struct NandRun {
  // Every status byte the phone sent, in order, including the last one that ended the loop.
  Bytes statuses;
  int echoMismatches = 0;
};

// The tool's side of a NAND program: status bytes drive it.
NandRun ProgramNand(Phone& phone, uint32_t address, const Bytes& file, uint32_t announced,
                    bool raw) {
  // The loop is driven by a queue of status bytes. kImageOK and kSectorOK are answered with kAck.
  // kReturnBlockSize brings a 4-byte size and the next block of the file. kResend sends the
  // previous block again. Any other status, such as kFinished, ends the run. Each data send is
  // answered first by the phone's echo of the sum, which is checked and dropped; the rest joins
  // the queue. The guard caps the loop at 10000 statuses.
  NandRun run;
  Bytes in = phone.Send(Frame(kNandProgram, address, announced));
  size_t at = 0;
  Bytes last;
  for (int guard = 0; guard < 10000 && !in.empty(); ++guard) {
    const uint8_t status = in.front();
    in.erase(in.begin());
    run.statuses.push_back(status);
    Bytes reply;
    if (status == kImageOK || status == kSectorOK) {
      reply = phone.Send({kAck});
    } else if (status == kReturnBlockSize || status == kResend) {
      if (status == kReturnBlockSize) {
        const uint32_t n =
            uint32_t{in[0]} << 24 | uint32_t{in[1]} << 16 | uint32_t{in[2]} << 8 | in[3];
        in.erase(in.begin(), in.begin() + 4);
        // Raw transfers carry 4096 spare bytes after each block's data, so for n = 0x20000 the
        // tool takes 0x21000 bytes from the file.
        const size_t k = n + (raw ? 4096 : 0);
        if (at + k > file.size()) return run;  // the test fed only part of the file
        last.assign(file.begin() + static_cast<long>(at), file.begin() + static_cast<long>(at + k));
        at += k;
      }
      reply = phone.Send(Cat({last, Bytes{Sum(last)}}));
      if (reply.at(0) != Sum(last)) ++run.echoMismatches;
      reply.erase(reply.begin());
    } else {
      break;
    }
    in.insert(in.end(), reply.begin(), reply.end());
  }
  return run;
}

TEST(NandProgram, WrongChecksumEchoIsFollowedByAResend) {
  SimOptions o;
  o.programBlockSize = 0x2000;
  // 0x5000 bytes in 0x2000 blocks make three blocks. The bad echo at block 1 is seen once and is
  // followed by one kResend, and the data still ends up whole.
  o.faults.wrongEchoAtBlock = 1;
  Phone phone(o);
  phone.LoadNandDriver();
  const Bytes data = Pattern(0x5000, 11);
  const NandRun run = ProgramNand(phone, 0x50000, data, static_cast<uint32_t>(data.size()), false);
  EXPECT_EQ(run.echoMismatches, 1);
  EXPECT_EQ(std::count(run.statuses.begin(), run.statuses.end(), kResend), 1);
  EXPECT_EQ(run.statuses.back(), kFinished);
  EXPECT_EQ(phone.flash.nand.Read(0x50000, 0x5000), data);
}

TEST(NandProgram, RawWholeFlashStoresTheSpareBytes) {
  Phone phone;
  phone.LoadNandDriver();
  // Only the first two blocks are fed; the rest of the transfer is not needed.
  const Bytes file = Pattern(2 * (0x20000 + 4096), 12);
  // ProgramNand stops when the phone asks for a third block, because the file holds only two.
  ProgramNand(phone, kRawNandAddress, file, kRawNandLength, true);
  EXPECT_EQ(phone.flash.nand.Read(kRawNandAddress, 0x20000),
            Bytes(file.begin(), file.begin() + 0x20000));
  // One block of 4096 spare bytes for each 0x20000-byte data block, indexed by the block number of
  // the address. The second block's data therefore starts at file offset 0x21000, after the first
  // block's spare bytes.
  const size_t spare = (kRawNandAddress / 0x20000) * 4096;
  EXPECT_EQ(phone.flash.spare.Read(spare, 4096),
            Bytes(file.begin() + 0x20000, file.begin() + 0x21000));
  const size_t second = kRawNandAddress + 0x20000;
  EXPECT_EQ(phone.flash.nand.at(second), file[0x21000]);
}

TEST(NandProgram, UsbEndsWithTheFinishByte) {
  SimOptions o;
  o.cable = Cable::Usb;
  Phone phone(o);
  phone.core.PowerOn(0);
  // The port is opened without the parity check, two seconds after power-on.
  phone.core.PortOpened(2000, false);
  phone.Tick(2000);
  phone.Send({kDownloadStart});
  phone.Send(UsbLoaderImage());
  ASSERT_EQ(phone.State(), "usb-loader");
  const NandRun run = ProgramNand(phone, 0, Pattern(100, 1), 100, false);
  EXPECT_EQ(run.statuses.back(), kFinished);
  EXPECT_EQ(phone.Send({0x00}), Bytes{});
  EXPECT_EQ(phone.State(), "refused");  // 0xAB was expected
}

// ---- Read-back ------------------------------------------------------------

TEST(ReadBack, BlocksWithChecksumThenFinished) {
  // 0x1800 bytes read in 0x1000 blocks come back as one full block and one of 0x800. Each kAck
  // brings kReturnBlockSize, a 4-byte size, the data, its sum and kSectorOK. The ack after the
  // last block brings only kFinished.
  SimOptions o;
  o.readBlockSize = 0x1000;
  Phone phone(o);
  phone.LoadNorDriver();
  const Bytes data = Pattern(0x1800, 13);
  phone.flash.nor.Write(0x4000, data);
  EXPECT_EQ(phone.Send(Frame(kNorRead, 0x4000, 0x1800)), Bytes{kImageOK});
  Bytes got;
  Bytes in = phone.Send({kAck});
  while (!in.empty() && in[0] == kReturnBlockSize) {
    // The size follows the status byte, so it sits at offsets 1 to 4 and the data starts at 5.
    const uint32_t n = uint32_t{in[1]} << 24 | uint32_t{in[2]} << 16 | uint32_t{in[3]} << 8 | in[4];
    const Bytes block(in.begin() + 5, in.begin() + 5 + n);
    EXPECT_EQ(in[5 + n], Sum(block));
    EXPECT_EQ(in[6 + n], kSectorOK);
    got.insert(got.end(), block.begin(), block.end());
    in = phone.Send({kAck});
  }
  EXPECT_EQ(in, Bytes{kFinished});
  EXPECT_EQ(got, data);
}

// ---- Short commands -------------------------------------------------------

TEST(Commands, EraseDateSpeedReconnectReboot) {
  Phone phone;
  phone.LoadNandDriver();
  phone.flash.nand.Write(0x100, Bytes{0});
  phone.flash.nand.Write(0x20000, Bytes{0});
  phone.flash.nand.Write(0x40000, Bytes{0});
  // The partial erase covers 0x100 up to 0x200FF and reports start and done. The block at 0x40000
  // lies outside it and keeps its byte until the erase-all.
  EXPECT_EQ(phone.Send(Frame(kNandPartialErase, 0x100, 0x20000)),
            (Bytes{kEraseStarted, kEraseDone}));
  EXPECT_EQ(phone.flash.nand.at(0x100), 0xFF);
  EXPECT_EQ(phone.flash.nand.at(0x20000), 0xFF);  // second block touched too
  EXPECT_EQ(phone.flash.nand.at(0x40000), 0);
  EXPECT_EQ(phone.Send(Frame(kNandEraseAll)), (Bytes{kEraseStarted, kEraseDone}));
  EXPECT_EQ(phone.flash.nand.at(0x40000), 0xFF);

  // Code 0x8A moves the line to 460800 with no reply. Code 0x89 is ignored and leaves the speed
  // unchanged.
  EXPECT_EQ(phone.Send(Frame(kSetBaudRate, 0x8A, 1)), Bytes{});
  EXPECT_EQ(phone.core.LineSpeed(), 460800u);
  EXPECT_EQ(phone.Send(Frame(kSetBaudRate, 0x89, 1)), Bytes{});
  EXPECT_EQ(phone.core.LineSpeed(), 460800u);

  // The date frame is followed by eight ASCII digits, which end up in the flash store's date.
  phone.Send(Frame(kSetDate));
  phone.Send(Bytes{'2', '0', '2', '1', '0', '3', '0', '5'});
  EXPECT_EQ(phone.flash.date, "20210305");

  EXPECT_EQ(phone.Send(Frame(kNorFlashId)), Bytes{});  // not the NAND driver's
  EXPECT_EQ(phone.Send(Frame(kNandFlashId)), Bytes{0x55});

  // Reconnect drops back to download mode at 115200, so a new driver can be loaded. The NOR erase
  // of the first 0x10000 bytes clears offset 0x10 but leaves 0x1E90000.
  phone.Send(Frame(kReconnect));
  EXPECT_EQ(phone.State(), "download");
  EXPECT_EQ(phone.core.LineSpeed(), 115200u);
  phone.Send(NorDriverImage());
  phone.flash.nor.Write(0x10, Bytes{0});
  phone.flash.nor.Write(0x1E90000, Bytes{0});
  phone.Send(Frame(kNorErase, 0, 0x10000));
  EXPECT_EQ(phone.flash.nor.at(0x10), 0xFF);
  EXPECT_EQ(phone.flash.nor.at(0x1E90000), 0);
  phone.Send(Frame(kReboot));
  EXPECT_EQ(phone.State(), "boot-window");
}

TEST(Commands, MalformedFrameSilencesThePhone) {
  Phone phone;
  phone.LoadNorDriver();
  Bytes frame = Frame(kNorFlashId);
  // Zeroing one byte of an otherwise valid frame is enough for the phone to go silent for good.
  // The valid frame sent next gets no answer either.
  frame[12] = 0;
  EXPECT_EQ(phone.Send(frame), Bytes{});
  EXPECT_EQ(phone.Send(Frame(kNorFlashId)), Bytes{});
  EXPECT_EQ(phone.State(), "refused");
}

// ---- Faults ---------------------------------------------------------------

struct FaultCase {
  const char* name;
  // Changes the fault options before the Phone is built. run then sends one command to a phone
  // with the NOR driver loaded.
  void (*set)(FaultOptions&);
  Bytes (*run)(Phone&);
  Bytes expected;
};

Bytes NorRead(Phone& p) {
  return p.Send(Frame(kNorRead, 0, 0x100));
}
// 0x1FFFF00 plus 0x200 runs past the NOR chip's end at 0x2000000, so the read is refused with no
// fault set.
Bytes NorRefusedTooLarge(Phone& p) {
  return p.Send(Frame(kNorRead, 0x1FFFF00, 0x200));
}
Bytes FlashId(Phone& p) {
  return p.Send(Frame(kNorFlashId));
}
Bytes NorProgramStart(Phone& p) {
  return p.Send(Frame(kNorProgram, 0, 0x1000));
}

// For OversizeBlock, the reply is the first block size the phone asks for, 0x200000 in big-endian
// bytes. For SilenceAfterBytes, the phone stops answering after that many received bytes, so the
// flash ID frame gets nothing.
const FaultCase kFaults[] = {
    {"None", [](FaultOptions&) {}, NorRead, {kImageOK}},
    {"AddrWrong", [](FaultOptions& f) { f.addrWrong = true; }, NorRead, {kAddrWrong}},
    {"TooLarge", [](FaultOptions& f) { f.imageTooLarge = true; }, NorRead, {kImageTooLarge}},
    {"RangePastTheFlash", [](FaultOptions&) {}, NorRefusedTooLarge, {kImageTooLarge}},
    {"UnknownFlashId", [](FaultOptions& f) { f.unknownFlashId = true; }, FlashId, {0x99}},
    {"SilenceAfterBytes",
     [](FaultOptions& f) { f.silenceAfterBytes = kNorDriverImageFacts.length + 1 + 8; },
     FlashId,
     {}},
    {"OversizeBlock",
     [](FaultOptions& f) { f.oversizeBlock = 0x200000; },
     NorProgramStart,
     {0, 0x20, 0, 0}},
};

class Faults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(Faults, ChangeTheAnswer) {
  const FaultCase& c = GetParam();
  SimOptions o;
  c.set(o.faults);
  Phone phone(o);
  phone.LoadNorDriver();
  EXPECT_EQ(c.run(phone), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, Faults, ::testing::ValuesIn(kFaults), CaseName());

// The 100-byte limit is crossed inside the driver image. TakeHangUp reports the hang-up once and
// then clears it. The phone is off and no longer wants the port until it is powered on again.
TEST(Faults, HangUpTakesThePortAway) {
  SimOptions o;
  o.faults.hangUpAfterBytes = 100;
  Phone phone(o);
  phone.ToDownloadMode();
  EXPECT_TRUE(phone.core.PortWanted(phone.now));
  phone.Send(NorDriverImage());
  EXPECT_TRUE(phone.core.TakeHangUp());
  EXPECT_FALSE(phone.core.TakeHangUp());
  EXPECT_FALSE(phone.core.PortWanted(phone.now));
  EXPECT_EQ(phone.State(), "off");
  phone.core.PowerOn(phone.now);  // the operator plugs it in again
  EXPECT_TRUE(phone.core.PortWanted(phone.now));
}

// The phone answers the speed stage with a single byte that is not kSpeedStageReady.
TEST(Faults, WrongSpeedStageAnswer) {
  SimOptions o;
  o.faults.wrongSpeedStageAnswer = true;
  Phone phone(o);
  phone.ToDownloadMode();
  const Bytes answer = phone.Send(SpeedStageImage());
  ASSERT_EQ(answer.size(), 1u);
  EXPECT_NE(answer[0], kSpeedStageReady);
}

// With a strict line, bytes from a host at 921600 while the phone listens at 115200 are dropped
// and logged once. The same frame at the phone's speed is answered with the flash ID.
TEST(Line, StrictLineDropsBytesAtTheWrongSpeed) {
  SimOptions o;
  o.strictLine = true;
  Phone phone(o);
  phone.LoadNorDriver();
  const Bytes frame = Frame(kNorFlashId);
  EXPECT_EQ(phone.Send(frame, HostLine{true, 921600, false}), Bytes{});
  EXPECT_EQ(phone.log.Count("line", "tool at 921600"), 1u);
  EXPECT_EQ(phone.Send(frame, HostLine{true, 115200, false}), Bytes{0x10});
}

// ---- File system ----------------------------------------------------------

Bytes NameRecord(const std::string& name, bool withSize, uint32_t size = 0) {
  // The 2-byte big-endian length counts the name plus its trailing NUL, so "/d" gives 00 03
  // followed by '/', 'd', 0. Files also carry their size as a word after the name.
  Bytes r;
  const uint16_t length = static_cast<uint16_t>(name.size() + 1);
  r.push_back(static_cast<uint8_t>(length >> 8));
  r.push_back(static_cast<uint8_t>(length));
  r.insert(r.end(), name.begin(), name.end());
  r.push_back(0);
  if (withSize) PutWord(r, size);
  return r;
}

struct FsFile {
  std::string name;
  Bytes data;
};

// The tool's file-system conversation; returns the replies in order.
Bytes Populate(Phone& phone, const std::vector<std::string>& dirs, const std::vector<FsFile>& files,
               uint32_t checksum) {
  // The calls follow the tool's order: format settings, format, mount, image checksum, time,
  // directories, version, no-release version, then each file, complete, status check and unmount.
  // All replies are concatenated, so the test checks them as one byte stream.
  Bytes replies;
  auto add = [&](const Bytes& b) { replies.insert(replies.end(), b.begin(), b.end()); };
  add(phone.Send(Frame(kHvzFormatSetting, 0x00E00000, 0x00020000)));
  add(phone.Send(Frame(kHvzFormat)));
  add(phone.Send(Frame(kHvzMount)));
  add(phone.Send(Cat({Frame(kHvzImageChecksum), Word(checksum)})));
  Bytes time(27, 0);
  time[3] = 7;
  time[23] = 0xE9;
  time[24] = 0x07;  // 2025
  add(phone.Send(Cat({Frame(kHvzSetTime), time})));
  for (const std::string& d : dirs)
    add(phone.Send(Cat({Frame(kHvzCreateDir), NameRecord(d, false)})));
  add(phone.Send(Cat({Frame(kHvzVersion), Bytes(16, 'V')})));
  add(phone.Send(Frame(kHvzNoReleaseVersion)));
  for (const FsFile& f : files) {
    add(phone.Send(Cat(
        {Frame(kHvzCreateFile), NameRecord(f.name, true, static_cast<uint32_t>(f.data.size()))})));
    size_t at = 0;
    while (true) {
      // Data goes in frames of up to 8196 bytes. The loop ends only after a short frame, so a file
      // whose size is a multiple of 8196, the empty one included, ends with a zero-length frame:
      // 8196 bytes give frames of 8196 and 0, and 8197 bytes give frames of 8196 and 1.
      const size_t n = std::min<size_t>(8196, f.data.size() - at);
      add(phone.Send(
          Cat({Frame(kHvzFileData), Bytes(f.data.begin() + static_cast<long>(at),
                                          f.data.begin() + static_cast<long>(at + n))})));
      at += n;
      if (n < 8196) break;
    }
  }
  add(phone.Send(Frame(kHvzComplete)));
  add(phone.Send(Frame(kHvzStatusCheck)));
  add(phone.Send(Frame(kHvzUnmount)));
  return replies;
}

TEST(FileSystem, SmallTreeIsBuiltAndCheckedAgainstTheImageChecksum) {
  Phone phone;
  phone.LoadNandDriver();
  const std::vector<FsFile> files = {{"/res/a.bin", Pattern(8196, 1)},
                                     {"/res/img/b.bin", Pattern(8197, 2)},
                                     {"/empty", {}},
                                     {"/c.txt", Pattern(10, 3)}};
  // The image checksum is a CRC-32 over all file contents in order, as if they were one stream.
  uLong crc = crc32(0L, Z_NULL, 0);
  for (const FsFile& f : files) {
    // zlib takes a null buffer as "start again", so empty files are skipped.
    if (!f.data.empty()) crc = crc32(crc, f.data.data(), static_cast<uInt>(f.data.size()));
  }
  const Bytes replies = Populate(phone, {"/res", "/res/img"}, files, static_cast<uint32_t>(crc));

  // The expected replies are built from the protocol: each record or full 8196-byte chunk is
  // echoed by its sum. The short or empty last frame of a file is answered only by kFsFileDone.
  Bytes expected = {kImageOK, kFsFormatted, kFsMounted, Sum(Word(static_cast<uint32_t>(crc)))};
  Bytes time(27, 0);
  time[3] = 7;
  time[23] = 0xE9;
  time[24] = 0x07;
  expected.push_back(Sum(time));
  for (const char* d : {"/res", "/res/img"}) {
    expected.push_back(Sum(NameRecord(d, false)));
    expected.push_back(kFsDirectoryDone);
  }
  expected.push_back(kFsVersionOK);
  expected.push_back(kFsVersionOK);
  for (const FsFile& f : files) {
    expected.push_back(Sum(NameRecord(f.name, true, static_cast<uint32_t>(f.data.size()))));
    for (size_t at = 0; at + 8196 <= f.data.size(); at += 8196) {
      expected.push_back(Sum(Bytes(f.data.begin() + static_cast<long>(at),
                                   f.data.begin() + static_cast<long>(at + 8196))));
    }
    expected.push_back(kFsFileDone);
  }
  // After the expected prefix come kFsCompleteOK, 44 more bytes that are not checked here, then
  // kFsStatusOK and kFsUnmounted.
  ASSERT_GE(replies.size(), expected.size() + 1 + 44 + 2);
  EXPECT_EQ(Bytes(replies.begin(), replies.begin() + static_cast<long>(expected.size())), expected);
  const size_t tail = expected.size();
  EXPECT_EQ(replies[tail], kFsCompleteOK);
  EXPECT_EQ(replies.size(), tail + 1 + 44 + 2);
  EXPECT_EQ(replies[tail + 45], kFsStatusOK);
  EXPECT_EQ(replies[tail + 46], kFsUnmounted);

  // Names are kept without their leading slash. Byte 3 of the time record appears as the seconds,
  // and TakeFsChanged reports the change.
  EXPECT_EQ(phone.fs.directories, (std::set<std::string>{"res", "res/img"}));
  ASSERT_EQ(phone.fs.files.size(), 4u);
  EXPECT_EQ(phone.fs.files["res/img/b.bin"], files[1].data);
  EXPECT_TRUE(phone.fs.files["empty"].empty());
  EXPECT_EQ(phone.fs.timeText, "2025-00-00 00:00:07");
  EXPECT_TRUE(phone.core.TakeFsChanged());
}

TEST(FileSystem, WrongImageChecksumFailsTheCompletion) {
  Phone phone;
  phone.LoadNandDriver();
  // The announced checksum does not match the files, so completion answers kFsCompleteError and
  // never kFsCompleteOK.
  const Bytes replies = Populate(phone, {"/d"}, {{"/d/x", Pattern(5, 5)}}, 0x12345678);
  // 0xF3, then a 5-byte error report; the tool stops there, the rest is
  // what the phone said to the frames this test sent anyway.
  const auto at = std::find(replies.begin(), replies.end(), kFsCompleteError);
  ASSERT_NE(at, replies.end());
  EXPECT_EQ(std::find(replies.begin(), replies.end(), kFsCompleteOK), replies.end());
}

TEST(FileSystem, UnsafeNamesAreRefused) {
  Phone phone;
  phone.LoadNandDriver();
  phone.Send(Frame(kHvzFormat));
  phone.Send(Frame(kHvzMount));
  // A directory name climbing out with ".." is echoed by its sum and then refused. The file name
  // with a backslash and ".." gets one byte that is not its sum. No directory is created.
  const Bytes dirRecord = NameRecord("/a/../../etc", false);
  EXPECT_EQ(phone.Send(Cat({Frame(kHvzCreateDir), dirRecord})),
            (Bytes{Sum(dirRecord), kFsNameRefused}));
  const Bytes fileRecord = NameRecord("..\\x", true, 3);
  const Bytes reply = phone.Send(Cat({Frame(kHvzCreateFile), fileRecord}));
  ASSERT_EQ(reply.size(), 1u);
  EXPECT_NE(reply[0], Sum(fileRecord));
  EXPECT_TRUE(phone.fs.directories.empty());
}

struct NameCase {
  const char* raw;
  const char* clean;  // null: refused
};

TEST(FileSystem, CleanName) {
  const NameCase cases[] = {
      {"/res/img", "res/img"},
      {"res\\img\\a.bin", "res/img/a.bin"},
      {"a", "a"},
      {"..", nullptr},
      {"a/../b", nullptr},
      {"/", nullptr},
      {"", nullptr},
      {"//etc", nullptr},
      {"C:\\x", nullptr},
      {"a/./b", nullptr},
      {"a\nb", nullptr},
      {"a//b", nullptr},
  };
  // Accepted names drop a leading slash and turn backslashes into slashes. Names with empty, "."
  // or ".." parts, a drive letter or a newline, and empty names, are refused. The clean form is
  // compared only for accepted names.
  for (const NameCase& c : cases) {
    std::string clean, why;
    const bool ok = FileSystemModel::CleanName(c.raw, &clean, &why);
    EXPECT_EQ(ok, c.clean != nullptr) << c.raw;
    if (ok && c.clean) {
      EXPECT_EQ(clean, c.clean) << c.raw;
    }
  }
}

}  // namespace
}  // namespace qnv::sim::testing
