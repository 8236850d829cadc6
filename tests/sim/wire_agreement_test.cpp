// The simulator restates the wire on purpose (sim/phone_protocol.h); this is
// the one place that checks its copy against the tool's.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "link/baud_code.h"
#include "link/boot_handshake.h"
#include "link/command_frame.h"
#include "link/loader_download.h"
#include "link/target_image_table.h"
#include "link/target_images.h"
#include "link/transfer.h"
#include "sim/phone_protocol.h"
#include "sim/simulator.h"

namespace qnv::sim::wire {
namespace {

TEST(WireAgreement, CommandCodesAndTheirNames) {
  struct Row {
    uint32_t phone;
    uint32_t tool;
    const char* name;
  };
  const Row rows[] = {
      {kNorProgram, FC_NorProgram, "FC_NorProgram"},
      {kNorRead, FC_NorRead, "FC_NorRead"},
      {kNorErase, FC_NorErase, "FC_NorErase"},
      {kNorFlashId, FC_NorFlashId, "FC_NorFlashId"},
      {kNandProgram, FC_NandProgram, "FC_NandProgram"},
      {kNandRead, FC_NandRead, "FC_NandRead"},
      {kNandEraseAll, FC_NandEraseAll, "FC_NandEraseAll"},
      {kNandFlashId, FC_NandFlashId, "FC_NandFlashId"},
      {kHvzFormatSetting, FC_HvzFormatSetting, "FC_HvzFormatSetting"},
      {kNandPartialErase, FC_NandPartialErase, "FC_NandPartialErase"},
      {kRkdFormatSetting, FC_RkdFormatSetting, "FC_RkdFormatSetting"},
      {kSetBaudRate, FC_SetBaudRate, "FC_SetBaudRate"},
      {kReconnect, FC_Reconnect, "FC_Reconnect"},
      {kReboot, FC_Reboot, "FC_Reboot"},
      {kSetDate, FC_SetDate, "FC_SetDate"},
      {kHvzMount, FC_HvzMount, "FC_HvzMount"},
      {kHvzSetTime, FC_HvzSetTime, "FC_HvzSetTime"},
      {kHvzCreateDir, FC_HvzCreateDir, "FC_HvzCreateDir"},
      {kHvzVersion, FC_HvzVersion, "FC_HvzVersion"},
      {kHvzReleaseVersion, FC_HvzReleaseVersion, "FC_HvzReleaseVersion"},
      {kHvzNoReleaseVersion, FC_HvzNoReleaseVersion, "FC_HvzNoReleaseVersion"},
      {kHvzCreateFile, FC_HvzCreateFile, "FC_HvzCreateFile"},
      {kHvzFileData, FC_HvzFileData, "FC_HvzFileData"},
      {kHvzFormat, FC_HvzFormat, "FC_HvzFormat"},
      {kHvzComplete, FC_HvzComplete, "FC_HvzComplete"},
      {kHvzUnmount, FC_HvzUnmount, "FC_HvzUnmount"},
      {kHvzStatusCheck, FC_HvzStatusCheck, "FC_HvzStatusCheck"},
      {kHvzImageChecksum, FC_HvzImageChecksum, "FC_HvzImageChecksum"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.phone, row.tool);
    ASSERT_NE(CommandName(row.tool), nullptr);
    EXPECT_STREQ(CommandName(row.tool), row.name);
  }
  // No code the phone knows is missing from the list above.
  size_t known = 0;
  for (uint32_t low = 0; low <= 0xFF; ++low) known += CommandName(0xFFFF0000u | low) != nullptr;
  EXPECT_EQ(known, std::size(rows));
  EXPECT_EQ(kFrameTrailer, FRAME_TRAILER);
}

TEST(WireAgreement, StatusAndHandshakeBytes) {
  struct Row {
    uint8_t phone;
    uint8_t tool;
    const char* name;
  };
  const Row rows[] = {
      {kImageOK, FP_ImageOK, "FP_ImageOK"},
      {kSectorOK, FP_SectorOK, "FP_SectorOK"},
      {kFailed, FP_Failed, "FP_Failed"},
      {kFinished, FP_Finished, "FP_Finished"},
      {kResend, FP_Resend, "FP_Resend"},
      {kAddrWrong, FP_AddrWrong, "FP_AddrWrong"},
      {kImageTooLarge, FP_ImageTooLarge, "FP_ImageTooLarge"},
      {kReturnBlockSize, FP_ReturnBlockSize, "FP_ReturnBlockSize"},
      {kAck, FP_Ack, "FP_Ack"},
      {kUsbFinish, FP_UsbFinish, "FP_UsbFinish"},
      {kBootSignal, BOOT_SIGNAL, "BOOT_SIGNAL"},
      {kDownloadStart, DOWNLOAD_START, "DOWNLOAD_START"},
  };
  for (const Row& row : rows) EXPECT_EQ(row.phone, row.tool) << row.name;
  EXPECT_EQ(kBootLoaderAddressWord, BOOTLOADER_ADDRESS_WORD);
  EXPECT_EQ(kRawNandAddress, RAW_NAND_ADDRESS);
  EXPECT_EQ(kRawNandLength, RAW_NAND_SIZE);
  // The raw image goes out an erase block at a time, each with its spare
  // bytes: the host's count of what it sends rests on that.
  EXPECT_EQ(kNandBlockSize, RAW_NAND_BLOCK_DATA);
  EXPECT_EQ(kNandSpareSize, RAW_NAND_SPARE_BYTES);
}

TEST(WireAgreement, EveryBaudCodeNamesTheSameSpeed) {
  for (unsigned code = 0; code <= 0xFF; ++code) {
    EXPECT_EQ(SpeedOfCode(static_cast<uint8_t>(code)), BaudCodeToRate(static_cast<BaudCode>(code)))
        << "code " << code;
  }
  for (const BaudCode code : {BAUD_115200, BAUD_460800, BAUD_921600, BAUD_812000}) {
    EXPECT_NE(SpeedOfCode(code), 0u) << int{code};
  }
}

TEST(WireAgreement, TheBootCodeTakesEveryImageOfTheBuildsTable) {
  size_t withHeader = 0;
  for (const TargetImageFacts& facts : kTargetImageFacts) {
    SCOPED_TRACE(facts.symbol);
    if (!facts.hasHeader) {
      // The boot loader goes through its own dialogue into the boot area.
      EXPECT_LE(facts.length, kBootLoaderAreaSize);
      continue;
    }
    ++withHeader;
    const uint8_t header[8] = {static_cast<uint8_t>(facts.loadAddress >> 24),
                               static_cast<uint8_t>(facts.loadAddress >> 16),
                               static_cast<uint8_t>(facts.loadAddress >> 8),
                               static_cast<uint8_t>(facts.loadAddress),
                               static_cast<uint8_t>((facts.length - 8) >> 24),
                               static_cast<uint8_t>((facts.length - 8) >> 16),
                               static_cast<uint8_t>((facts.length - 8) >> 8),
                               static_cast<uint8_t>(facts.length - 8)};
    const ImageShape* shape = RecogniseImageHeader(header);
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->length, facts.length);
    EXPECT_EQ(shape->loadAddress, facts.loadAddress);
    EXPECT_EQ(std::string(shape->name) + "Image", facts.symbol);
  }
  EXPECT_EQ(ImageShapes().size(), withHeader);
}

TEST(WireAgreement, TheEmbeddedImagesAreRecognisedAsTheirKind) {
  struct Row {
    const LoaderImage* image;
    Image kind;
  };
  const Row rows[] = {
      {&UsbFlashLoaderImage, Image::UsbFlashLoader}, {&NorDriverImage, Image::NorDriver},
      {&NandDriverImage, Image::NandDriver},         {&PrebootImage, Image::Preboot},
      {&SpeedStageImage, Image::SpeedStage},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.image->fileName);
    const ImageShape* shape = RecogniseImageHeader(row.image->Data());
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->image, row.kind);
    EXPECT_EQ(shape->length, row.image->Length());
  }
}

}  // namespace
}  // namespace qnv::sim::wire
