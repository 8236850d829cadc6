#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Sample image files for the phone: an image set, a calibration set, the two
// resource images, manual NOR and NAND images and an entire-flash image, all
// with fixed (deterministic) contents, so a flashed phone can be compared
// byte for byte with them.
namespace qnv::samples {

// NandSpare: offsets into the NAND spare area, 4096 bytes per erase block
// of 0x20000 (so the spare bytes of NAND address a start at a / 0x20000 * 4096).
enum class Flash { Nor, Nand, NandWithSpare, NandSpare };

// Where a run of the file's bytes lands in the phone's flash.
struct Placement {
  uint64_t fileOffset = 0;
  uint32_t flashAddress = 0;
  uint32_t length = 0;
};

struct SampleFile {
  std::string fileName;  // "imgset.img" ...
  std::string item;      // the command line's item ("imgset", "nor@0x1800000" ...)
  Flash flash = Flash::Nor;
  std::vector<uint8_t> bytes;
  std::vector<Placement> placements;
};

// One section of a section image: 8-byte header (address, length, both
// little-endian) followed by the data.
struct Section {
  uint32_t address = 0;
  std::vector<uint8_t> data;
};
std::vector<uint8_t> EncodeSectionImage(const std::vector<Section>& sections);

// n bytes of a fixed pseudo-random pattern chosen by seed.
std::vector<uint8_t> PatternBytes(uint32_t seed, size_t n);

// Build information of the sample image set: the mark 0xCC 0xAE 0xCE 0xAA at
// file offset 132, this text from offset 136, then a NUL.
inline constexpr size_t kBuildInfoMarkOffset = 132;
inline constexpr std::string_view kBuildInformation =
    "QM48XA sample image set\r\nBuild : 1.0.0 (make_samples)\r\nDate : 2026-01-01";

// Addresses the samples use.
inline constexpr uint32_t kManualNorAddress = 0x1800000;
inline constexpr uint32_t kManualNandAddress = 0x1500000;
// Entire flash: 329 blocks of 128 KiB data each followed by 4 KiB spare.
inline constexpr uint32_t kEntireFlashBlocks = 329;
inline constexpr uint32_t kEntireFlashDataBytes = 131072;
inline constexpr uint32_t kEntireFlashSpareBytes = 4096;
inline constexpr uint32_t kEntireFlashAddress = 0x970000;

SampleFile ImageSetSample();
SampleFile CalsetSample();
SampleFile Rsrc1Sample();
SampleFile Rsrc2Sample();
SampleFile ManualNorSample();
SampleFile ManualNandSample();
SampleFile EntireFlashSample();

// The entire-flash image taken apart for checking a flashed phone: its data
// bytes back to back ("entire_flash.data", NAND from 0x970000) and its spare
// bytes back to back ("entire_flash.spare", in the spare area).
std::vector<SampleFile> EntireFlashParts(const SampleFile& entireFlash);

// Every sample; the 42 MiB entire-flash image only when asked for.
std::vector<SampleFile> AllSamples(bool withEntireFlash);

// The sample folder tree of the phone's file system, paths relative to the
// folder with '/' between their parts (UTF-8; some with blanks and accented
// letters). A path ending in '/' is an empty folder.
struct TreeFile {
  std::string path;
  std::vector<uint8_t> bytes;
};
std::vector<TreeFile> FileSystemSampleTree();
// Writes the tree under dir (created; an earlier tree there is replaced).
bool WriteFileSystemTree(const std::string& dir, std::string* error);

// One line per placement: "FILE FLASH FILE_OFFSET FLASH_ADDRESS LENGTH",
// flash "nor", "nand", "nand+spare" or "spare", address in hexadecimal (for
// "spare" the offset into the spare area), offset and
// length in decimal; '#' lines are comments.
std::string ManifestText(const std::vector<SampleFile>& files);

// Writes every file and "samples.txt" (the manifest) into dir, creating it.
bool WriteSamples(const std::string& dir, const std::vector<SampleFile>& files, std::string* error);

}  // namespace qnv::samples
