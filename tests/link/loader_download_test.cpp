/*
 * Drives the loader download dialogues against a scripted phone on a pseudo-terminal. These are
 * the speed stage that passes the selected baud code, the boot loader exchange steered by the
 * phone's status bytes, and the driver images followed by a flash type question. The fixture sets
 * only the port name; each step opens and closes the port itself. The tests therefore check that
 * the link is closed afterwards, and what baudCode the step leaves for the next open.
 */
#include "link/loader_download.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/command_frame.h"
#include "link/target_images.h"
#include "platform/cancel.h"
#include "platform/clock.h"
#include "tests/support/pty_pair.h"
#include "tests/support/scripted_phone.h"

namespace qnv {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes ImageBytes(const LoaderImage& image) {
  return Bytes(image.bytes.begin(), image.bytes.end());
}

// Big-endian, with the most significant byte first, so 0x4000 becomes 00 00 40 00.
Bytes Word(uint32_t value) {
  return {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
          static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The byte sum of the image, wrapping modulo 256; the host sends it as the checksum after the
// image.
uint8_t Sum(const LoaderImage& image) {
  uint8_t s = 0;
  for (uint8_t b : image.bytes) s = static_cast<uint8_t>(s + b);
  return s;
}

class LoaderWire : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetTimeScale(0.05);
    ASSERT_TRUE(pty_.Ok());
    link_.portName = pty_.SlavePath();
  }

  test::PtyPair pty_;
  platform::CancelToken cancel_;
  SerialLink link_{cancel_};
};

TEST_F(LoaderWire, SpeedStageTellsThePhoneTheSelectedCodeItself) {
  for (BaudCode code : {BAUD_115200, BAUD_460800, BAUD_921600}) {
    SCOPED_TRACE(int{code});
    test::ScriptedPhone phone(pty_.MasterFd());
    // The phone answers 0x91 after the image and 0x92 after the code; in between, the host must
    // send the code as one byte.
    phone.Expect(ImageBytes(SpeedStageImage)).Reply({0x91}).Expect({code}).Reply({0x92});
    phone.Start();
    link_.baudCode = code;
    EXPECT_EQ(DownloadSpeedStage(link_), RC_OK);
    phone.Stop();
    EXPECT_EQ(phone.Error(), "");
    EXPECT_EQ(phone.Received(), Join({ImageBytes(SpeedStageImage), {code}}));
    // The next open (the boot loader) uses the selected speed.
    EXPECT_EQ(link_.baudCode, code);
    EXPECT_FALSE(link_.IsOpen());
  }
}

TEST_F(LoaderWire, SpeedStageRefusesWrongAnswersAndSpeedsNotOffered) {
  struct Case {
    const char* name;
    BaudCode code;
    Bytes firstAnswer;   // after the image; empty: silence
    Bytes secondAnswer;  // after the code byte
    ResultCode result;
    bool imageSent;
  };
  // A row with imageSent false is refused before any byte goes out.
  const Case cases[] = {
      {"wrong ready byte", BAUD_921600, {0x90}, {}, RC_SYNC_ERROR, true},
      {"wrong switched byte", BAUD_921600, {0x91}, {0x93}, RC_SYNC_ERROR, true},
      {"silent phone", BAUD_460800, {}, {}, RC_NO_RESPONSE, true},
      {"812,000 is not offered", BAUD_812000, {}, {}, RC_INVALID_VALUE, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ScriptedPhone phone(pty_.MasterFd());
    if (c.imageSent) phone.Expect(ImageBytes(SpeedStageImage));
    if (!c.firstAnswer.empty()) phone.Reply(c.firstAnswer);
    if (!c.secondAnswer.empty()) phone.Expect({c.code}).Reply(c.secondAnswer);
    phone.Start();
    link_.baudCode = c.code;
    EXPECT_EQ(DownloadSpeedStage(link_), c.result);
    phone.Stop();
    EXPECT_EQ(phone.Error(), "");
    if (!c.imageSent) {
      EXPECT_TRUE(phone.Received().empty());
    }
    EXPECT_FALSE(link_.IsOpen());
  }
}

TEST_F(LoaderWire, BootLoaderDialogueFollowsThePhonesStatusBytes) {
  const LoaderImage& image = BootloaderImage;
  test::ScriptedPhone phone(pty_.MasterFd());
  // After 'Z', each 0xA5 asks for the two header words. FP_ImageOK and FP_SectorOK are each acked.
  // FP_ReturnBlockSize is followed by a size word, and the image plus checksum go out. FP_Resend
  // brings the image again with no checksum, and FP_Finished ends the dialogue.
  phone.Expect({'Z'})
      .Reply({0xA5})
      .Expect(Join({Word(0xBABEFACE), Word(54292)}))
      .Reply({FP_ImageOK})
      .Expect({FP_Ack})
      .Reply({FP_ReturnBlockSize})
      .ReplyWord(0x4000)  // whatever size is asked, the image goes whole
      .Expect(ImageBytes(image))
      .Expect({Sum(image)})
      .Reply({FP_Resend})
      .Expect(ImageBytes(image))  // again, without a checksum
      .Reply({FP_SectorOK})
      .Expect({FP_Ack})
      .Reply({0xA5})  // a second request for the header is answered too
      .Expect(Join({Word(0xBABEFACE), Word(54292)}))
      .Reply({FP_Finished});
  phone.Start();
  link_.baudCode = BAUD_921600;
  EXPECT_EQ(TOOL_DownloadImage(link_, BOOTLOADER_ADDRESS_WORD), RC_OK);
  phone.Stop();
  EXPECT_EQ(phone.Error(), "");
  // Traced: 1 for 'Z', 8 for the header, 1 ack, the image twice, 1 checksum, 1 more ack, and 8 for
  // the repeated header.
  EXPECT_EQ(phone.Received().size(), 1 + 8 + 1 + 2 * image.Length() + 1 + 1 + 8u);
  EXPECT_FALSE(link_.IsOpen());
}

TEST_F(LoaderWire, BootLoaderDialogueEndsOnThePhonesVerdict) {
  struct Case {
    uint8_t status;
    ResultCode result;
  };
  // Each listed verdict to 'Z' ends the dialogue with its result; 0x00, which is no known status,
  // gives RC_INTERNAL_ERROR.
  const Case cases[] = {{FP_AddrWrong, RC_INVALID_IMAGE_ADDRESS},
                        {FP_ImageTooLarge, RC_INVALID_IMAGE_ADDRESS},
                        {FP_Failed, RC_SYNC_ERROR},
                        {0x00, RC_INTERNAL_ERROR}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.status});
    test::ScriptedPhone phone(pty_.MasterFd());
    phone.Expect({'Z'}).Reply({c.status});
    phone.Start();
    link_.baudCode = BAUD_115200;
    EXPECT_EQ(TOOL_DownloadImage(link_, BOOTLOADER_ADDRESS_WORD), c.result);
    phone.Stop();
    EXPECT_EQ(phone.Error(), "");
    EXPECT_EQ(phone.Received(), Bytes{'Z'});  // nothing after the verdict
    EXPECT_FALSE(link_.IsOpen());
  }
  // Code 0x89 maps to no rate, so the download is refused with RC_INVALID_VALUE.
  link_.baudCode = 0x89;
  EXPECT_EQ(TOOL_DownloadImage(link_, BOOTLOADER_ADDRESS_WORD), RC_INVALID_VALUE);
}

TEST_F(LoaderWire, DriverImagesAreFollowedByTheFlashTypeQuestion) {
  struct Case {
    const char* name;
    uint8_t kind;
    const LoaderImage* image;
    uint32_t query;  // 0: none
    Bytes answer;
    uint8_t flashType;  // the out-value afterwards
  };
  // The preboot image asks no question and leaves flashType at 0x42. The drivers ask their own
  // question, and a silent phone sets the value to 0xFF.
  const Case cases[] = {
      {"preboot", LOAD_PREBOOT, &PrebootImage, 0, {}, 0x42},
      {"NOR driver", LOAD_NOR_DRIVER, &NorDriverImage, FC_NorFlashId, {0x26}, 0x26},
      {"NAND driver", LOAD_NAND_DRIVER, &NandDriverImage, FC_NandFlashId, {0x55}, 0x55},
      {"NAND driver, no answer", LOAD_NAND_DRIVER, &NandDriverImage, FC_NandFlashId, {}, 0xFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint8_t flashType = 0x42;
    test::ScriptedPhone phone(pty_.MasterFd());
    phone.Expect(ImageBytes(*c.image));
    if (c.query != 0) phone.ExpectFrame(c.query, 0, 0);
    if (!c.answer.empty()) phone.Reply(c.answer);
    phone.Start();
    link_.baudCode = BAUD_921600;  // only checked; drivers go at 115,200
    EXPECT_EQ(DownloadDriverImage(link_, c.kind, &flashType), RC_OK);
    phone.Stop();
    EXPECT_EQ(phone.Error(), "");
    // A question adds 16 bytes, one command frame.
    EXPECT_EQ(phone.Received().size(), c.image->Length() + (c.query ? 16u : 0u));
    EXPECT_EQ(flashType, c.flashType);
    // Whatever code was set, the driver step leaves BAUD_115200 for the next open.
    EXPECT_EQ(link_.baudCode, BAUD_115200);
    EXPECT_FALSE(link_.IsOpen());
  }
}

// An unoffered speed and an unknown kind such as '#' are both refused with nothing sent and
// flashType untouched.
TEST_F(LoaderWire, DriverDownloadRefusesUnofferedSpeedsAndUnknownKinds) {
  test::ScriptedPhone phone(pty_.MasterFd());
  phone.Start();
  link_.baudCode = BAUD_812000;
  uint8_t flashType = 0x42;
  EXPECT_EQ(DownloadDriverImage(link_, LOAD_NOR_DRIVER, &flashType), RC_INVALID_VALUE);
  link_.baudCode = BAUD_115200;
  EXPECT_EQ(DownloadDriverImage(link_, '#', &flashType), RC_INVALID_VALUE);
  phone.Stop();
  EXPECT_TRUE(phone.Received().empty());
  EXPECT_EQ(flashType, 0x42);
}

}  // namespace
}  // namespace qnv
