/*
 * Builds the sample image files in memory and writes them with their manifest and a sample
 * file-system folder. Each file pairs its bytes with placements that say where runs of them land
 * in flash: section images get one placement per section, and plain images get one for the whole
 * file. Contents come from PatternBytes with a distinct seed per section, file or block, so every
 * run gives the same bytes. Every file is written through a work file beside its target and moved
 * into place, and writing stops at the first failure.
 */
#include "tools/sample_images.h"

#include <cstdio>
#include <filesystem>

#include "platform/output_file.h"

namespace qnv::samples {

namespace {

// Little-endian: 0x12345 becomes 45 23 01 00.
void PutLe32(std::vector<uint8_t>& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Sections of a section image as placements: each section's data follows
// its 8-byte header.
std::vector<Placement> SectionPlacements(const std::vector<Section>& sections) {
  std::vector<Placement> placements;
  // The running offset skips each 8-byte header before recording where the data starts: sections
  // of 0x10000 and 0x2A000 bytes give file offsets 8 and 0x10010.
  uint64_t offset = 0;
  for (const Section& s : sections) {
    offset += 8;
    placements.push_back({offset, s.address, static_cast<uint32_t>(s.data.size())});
    offset += s.data.size();
  }
  return placements;
}

SampleFile PlainSample(std::string fileName, std::string item, Flash flash, uint32_t address,
                       uint32_t seed, size_t size) {
  SampleFile file;
  file.fileName = std::move(fileName);
  file.item = std::move(item);
  file.flash = flash;
  file.bytes = PatternBytes(seed, size);
  // One placement covering the whole file from offset 0.
  file.placements.push_back({0, address, static_cast<uint32_t>(size)});
  return file;
}

// Upper-case hex without padding, e.g. 0x1800000; the longest value needs 11 chars with the NUL,
// within the buffer.
std::string HexAddress(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

// Written under a new name beside `path` and moved onto it when complete: a
// link planted under the name is replaced, never written through.
bool WriteWholeFile(const std::string& path, const void* bytes, size_t size, std::string* error) {
  platform::WriteFailure failure;
  std::string work;
  std::FILE* file = platform::CreateWorkFileBeside(path, &work, &failure);
  bool ok = file != nullptr;
  if (ok) {
    const bool written = platform::WriteToFile(file, bytes, size, path, &failure);
    // Kept apart so that when the write has failed, a further failure on closing cannot overwrite
    // the reason already held in failure.
    platform::WriteFailure closing;  // a failed write has already said why
    const bool finished = platform::FinishFile(file, path, written ? &failure : &closing);
    ok = written && finished && platform::MoveIntoPlace(work, path, &failure);
    // The work file is removed on any failure, so no half-written work file is left beside the
    // target.
    if (!ok) platform::RemoveFile(work);
  }
  // error may be null; the message names the path and reason recorded by whichever step failed.
  if (!ok && error) *error = "cannot write " + failure.path + ": " + failure.reason;
  return ok;
}

const char* FlashWord(Flash flash) {
  switch (flash) {
    case Flash::Nor:
      return "nor";
    case Flash::Nand:
      return "nand";
    case Flash::NandWithSpare:
      return "nand+spare";
    case Flash::NandSpare:
      return "spare";
  }
  // Reached only for a value outside the four enumerators.
  return "?";
}

}  // namespace

std::vector<uint8_t> EncodeSectionImage(const std::vector<Section>& sections) {
  std::vector<uint8_t> out;
  for (const Section& s : sections) {
    PutLe32(out, s.address);
    PutLe32(out, static_cast<uint32_t>(s.data.size()));
    out.insert(out.end(), s.data.begin(), s.data.end());
  }
  return out;
}

std::vector<uint8_t> PatternBytes(uint32_t seed, size_t n) {
  // xorshift32: cheap, and different for every file and block, so a byte
  // written to the wrong place never matches by accident.
  uint32_t state = seed * 2654435761u + 0x9E3779B9u;
  // An xorshift state of 0 would stay 0 and give only zero bytes, so the mixed seed is moved off
  // it.
  if (state == 0) state = 1;
  std::vector<uint8_t> out(n);
  for (size_t i = 0; i < n; ++i) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    // Only the top byte of each state is kept.
    out[i] = static_cast<uint8_t>(state >> 24);
  }
  return out;
}

SampleFile ImageSetSample() {
  // The first section starts the image-set area and carries the build
  // information; the others spread over the NOR, with lengths that do not
  // end on a block boundary.
  std::vector<Section> sections = {
      {0x20000, PatternBytes(1, 0x10000)},
      {0x100000, PatternBytes(2, 0x2A000)},
      {0x1000000, PatternBytes(3, 0x12345)},
      {0x1F80000, PatternBytes(4, 0x1000)},
  };
  std::vector<uint8_t>& first = sections[0].data;
  // kBuildInfoMarkOffset is a file offset; subtracting the first section's 8-byte header gives 124
  // inside its data, so the mark fills data[124..127], the text starts at 128 and a NUL follows
  // it, all well within the 0x10000 bytes.
  const size_t markInData = kBuildInfoMarkOffset - 8;
  const uint8_t mark[4] = {0xCC, 0xAE, 0xCE, 0xAA};
  for (size_t i = 0; i < 4; ++i) first[markInData + i] = mark[i];
  for (size_t i = 0; i < kBuildInformation.size(); ++i) {
    first[markInData + 4 + i] = static_cast<uint8_t>(kBuildInformation[i]);
  }
  first[markInData + 4 + kBuildInformation.size()] = 0;

  SampleFile file;
  file.fileName = "imgset.img";
  file.item = "imgset";
  file.flash = Flash::Nor;
  file.bytes = EncodeSectionImage(sections);
  // Placement offsets skip the 8-byte headers, matching the layout EncodeSectionImage just
  // produced.
  file.placements = SectionPlacements(sections);
  return file;
}

SampleFile CalsetSample() {
  // Inside the calibration area 0x1F40000..0x1F5FFFF; the whole file stays
  // below the 0x1FFFF bytes that the calibration row accepts.
  const std::vector<Section> sections = {
      {0x1F40000, PatternBytes(5, 0x6000)},
      {0x1F50000, PatternBytes(6, 0x3000)},
  };
  SampleFile file;
  file.fileName = "calset.img";
  file.item = "calset";
  file.flash = Flash::Nor;
  file.bytes = EncodeSectionImage(sections);
  file.placements = SectionPlacements(sections);
  return file;
}

SampleFile Rsrc1Sample() {
  return PlainSample("rsrc1.rc1", "rsrc1", Flash::Nand, 0x50000, 7, 0x31800);
}

SampleFile Rsrc2Sample() {
  return PlainSample("rsrc2.rc2", "rsrc2", Flash::Nand, 0xB10000, 8, 0x18000);
}

SampleFile ManualNorSample() {
  return PlainSample("manual_nor.img", "nor@" + HexAddress(kManualNorAddress), Flash::Nor,
                     kManualNorAddress, 9, 0x24680);
}

SampleFile ManualNandSample() {
  return PlainSample("manual_nand.img", "nand@" + HexAddress(kManualNandAddress), Flash::Nand,
                     kManualNandAddress, 10, 0x20800);
}

SampleFile EntireFlashSample() {
  SampleFile file;
  file.fileName = "entire_flash.dmp";
  file.item = "entire";
  file.flash = Flash::NandWithSpare;
  // 135168 bytes per block; 329 blocks give the 44,470,272-byte file.
  const size_t blockBytes = size_t{kEntireFlashDataBytes} + kEntireFlashSpareBytes;
  file.bytes.reserve(blockBytes * kEntireFlashBlocks);
  for (uint32_t block = 0; block < kEntireFlashBlocks; ++block) {
    const std::vector<uint8_t> data = PatternBytes(1000 + block, kEntireFlashDataBytes);
    file.bytes.insert(file.bytes.end(), data.begin(), data.end());
    // Spare bytes: erased (0xFF) apart from the block number.
    std::vector<uint8_t> spare(kEntireFlashSpareBytes, 0xFF);
    // Block number big-endian in spare bytes 2 and 3: block 300 gives 0x01 0x2C.
    spare[2] = static_cast<uint8_t>(block >> 8);
    spare[3] = static_cast<uint8_t>(block);
    file.bytes.insert(file.bytes.end(), spare.begin(), spare.end());
  }
  // One placement for the whole file, data and spare bytes interleaved, marked NandWithSpare.
  file.placements.push_back({0, kEntireFlashAddress, static_cast<uint32_t>(file.bytes.size())});
  return file;
}

std::vector<SampleFile> EntireFlashParts(const SampleFile& entireFlash) {
  SampleFile data;
  data.fileName = "entire_flash.data";
  data.flash = Flash::Nand;
  SampleFile spare;
  spare.fileName = "entire_flash.spare";
  spare.flash = Flash::NandSpare;
  const size_t blockBytes = size_t{kEntireFlashDataBytes} + kEntireFlashSpareBytes;
  // Steps one data-plus-spare block at a time; bytes left after the last whole block go into
  // neither part.
  for (size_t at = 0; at + blockBytes <= entireFlash.bytes.size(); at += blockBytes) {
    const auto block = entireFlash.bytes.begin() + static_cast<long>(at);
    data.bytes.insert(data.bytes.end(), block, block + kEntireFlashDataBytes);
    spare.bytes.insert(spare.bytes.end(), block + kEntireFlashDataBytes,
                       block + static_cast<long>(blockBytes));
  }
  data.placements.push_back({0, kEntireFlashAddress, static_cast<uint32_t>(data.bytes.size())});
  // The spare file's offset is the block index times 4096: 0x970000 / 0x20000 is 75 after integer
  // division, giving 75 * 4096 = 0x4B000.
  spare.placements.push_back({0, kEntireFlashAddress / 0x20000 * kEntireFlashSpareBytes,
                              static_cast<uint32_t>(spare.bytes.size())});
  return {data, spare};
}

std::vector<SampleFile> AllSamples(bool withEntireFlash) {
  std::vector<SampleFile> files = {ImageSetSample(), CalsetSample(),    Rsrc1Sample(),
                                   Rsrc2Sample(),    ManualNorSample(), ManualNandSample()};
  // Appended last: WriteSampleSet takes files.back() as the entire-flash image.
  if (withEntireFlash) files.push_back(EntireFlashSample());
  return files;
}

std::string ManifestText(const std::vector<SampleFile>& files) {
  std::string text =
      "# file flash file_offset flash_address length\n"
      "# nand+spare: blocks of 131072 data bytes, each followed by 4096 spare bytes\n";
  for (const SampleFile& f : files) {
    for (const Placement& p : f.placements) {
      // For example the first image-set section gives "imgset.img nor 8 0x20000 65536".
      text += f.fileName + " " + FlashWord(f.flash) + " " + std::to_string(p.fileOffset) + " " +
              HexAddress(p.flashAddress) + " " + std::to_string(p.length) + "\n";
    }
  }
  return text;
}

bool WriteSamples(const std::string& dir, const std::vector<SampleFile>& files,
                  std::string* error) {
  std::error_code ec;
  // Existing folders are accepted; only an error reported by create_directories stops here.
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    *error = "cannot create " + dir + ": " + ec.message();
    return false;
  }
  for (const SampleFile& f : files) {
    const std::string path = (std::filesystem::path(dir) / f.fileName).string();
    // Stops at the first file that cannot be written; files already written stay, and no manifest
    // is written.
    if (!WriteWholeFile(path, f.bytes.data(), f.bytes.size(), error)) return false;
  }
  const std::string manifest = ManifestText(files);
  // The manifest is written last, after every sample file.
  return WriteWholeFile((std::filesystem::path(dir) / "samples.txt").string(), manifest.data(),
                        manifest.size(), error);
}

std::vector<TreeFile> FileSystemSampleTree() {
  const std::string readme = "QNV-QM48 sample file system\r\n";
  const std::string settings = "[phone]\r\nlanguage=fr\r\nvolume=5\r\n";
  return {
      {"readme.txt", {readme.begin(), readme.end()}},
      {"Sounds/ring tone 1.bin", PatternBytes(101, 8196)},  // exactly one chunk
      {"Sounds/ring tone 2.bin", PatternBytes(102, 20000)},
      {"Photos/\xC3\xA9t\xC3\xA9 2026/plage.raw", PatternBytes(103, 70000)},
      {"Photos/empty.txt", {}},
      {"System/config/settings.ini", {settings.begin(), settings.end()}},
      {"Empty folder/", {}},
  };
}

bool WriteFileSystemTree(const std::string& dir, std::string* error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // Any earlier tree is removed first, so files no longer in the sample list do not linger.
  fs::remove_all(dir, ec);
  for (const TreeFile& file : FileSystemSampleTree()) {
    const fs::path path = fs::path(dir) / file.path;
    // A path ending in '/' is itself the folder to create; otherwise its parent folder is created,
    // e.g. Photos/ for Photos/empty.txt.
    fs::create_directories(file.path.back() == '/' ? path : path.parent_path(), ec);
    if (ec) {
      if (error) *error = path.string() + ": " + ec.message();
      return false;
    }
    // Folder entries have no file to write.
    if (file.path.back() == '/') continue;
    if (!WriteWholeFile(path.string(), file.bytes.data(), file.bytes.size(), error)) return false;
  }
  return true;
}

}  // namespace qnv::samples
