/*
 * Models flash chips as sparse 64 KiB pages that read as 0xFF until written, and keeps the phone's
 * NOR, NAND and spare arrays in files. Read, Write and Erase each walk a range page by page, each
 * step clipped to the page end and the chip end, so the part of a range past the chip is cut off.
 * FlashStore ties NAND erase blocks to their spare bytes, and loads and saves the three arrays
 * plus the date as nor.bin, nand.bin, spare.bin and date.txt. Loading skips erased 64 KiB
 * stretches so they stay unallocated; saving writes a temporary file and renames it.
 */
#include "sim/flash_store.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "sim/simulator.h"

namespace qnv::sim {

namespace fs = std::filesystem;

// The page count rounds up: a size of 0x18000 gets two pages, the second only half used.
FlashArray::FlashArray(size_t size) : size_(size), pages_((size + kPage - 1) / kPage) {}

uint8_t FlashArray::at(size_t address) const {
  // Addresses past the chip and unallocated pages both read as erased.
  if (address >= size_) return 0xFF;
  const auto& page = pages_[address / kPage];
  return page ? page[address % kPage] : uint8_t{0xFF};
}

void FlashArray::Read(size_t address, uint8_t* out, size_t length) const {
  while (length > 0 && address < size_) {
    const size_t offset = address % kPage;
    // With address 0xFFF0 and length 0x40 the first step copies 0x10 bytes from page 0 and the
    // second 0x30 from page 1.
    const size_t n = std::min({length, kPage - offset, size_ - address});
    const auto& page = pages_[address / kPage];
    if (page) {
      std::memcpy(out, page.get() + offset, n);
    } else {
      std::memset(out, 0xFF, n);
    }
    out += n;
    address += n;
    length -= n;
  }
}

std::vector<uint8_t> FlashArray::Read(size_t address, size_t length) const {
  if (address >= size_) return {};
  // Clipping makes the result's size tell how much lay inside the chip; an address past the end
  // gives an empty vector.
  length = std::min(length, size_ - address);
  std::vector<uint8_t> out(length);
  Read(address, out.data(), length);
  return out;
}

void FlashArray::Write(size_t address, const uint8_t* data, size_t length) {
  while (length > 0 && address < size_) {
    const size_t offset = address % kPage;
    const size_t n = std::min({length, kPage - offset, size_ - address});
    auto& page = pages_[address / kPage];
    if (!page) {
      // No zero fill; only the bytes this write leaves alone start erased.
      page = std::make_unique_for_overwrite<uint8_t[]>(kPage);
      if (n != kPage) {
        std::memset(page.get(), 0xFF, offset);
        std::memset(page.get() + offset + n, 0xFF, kPage - offset - n);
      }
    }
    std::memcpy(page.get() + offset, data, n);
    data += n;
    address += n;
    length -= n;
  }
}

void FlashArray::Erase(size_t address, size_t length) {
  while (length > 0 && address < size_) {
    const size_t offset = address % kPage;
    const size_t n = std::min({length, kPage - offset, size_ - address});
    auto& page = pages_[address / kPage];
    if (page) {
      // A whole page erased frees its memory, and a partial erase fills with 0xFF in place;
      // unallocated pages are already erased and stay untouched.
      if (n == kPage) {
        page.reset();
      } else {
        std::memset(page.get() + offset, 0xFF, n);
      }
    }
    address += n;
    length -= n;
  }
}

void FlashArray::EraseAll() {
  for (auto& page : pages_) page.reset();
}

FlashStore::FlashStore()
    : nor(kNorSize),
      nand(kNandSize),
      spare(static_cast<size_t>(kNandSize / kNandBlockSize) * kNandSpareSize) {}

void FlashStore::EraseNandBlocks(uint32_t address, uint32_t length) {
  if (length == 0 || address >= nand.size()) return;
  const uint64_t first = address / kNandBlockSize;
  // Rounds out to whole blocks, then clamps to the chip: with block size B, address B+1 and length
  // 1 erase the whole second block, from B to 2B.
  uint64_t end = (static_cast<uint64_t>(address) + length + kNandBlockSize - 1) / kNandBlockSize;
  end = std::min<uint64_t>(end, nand.size() / kNandBlockSize);
  nand.Erase(first * kNandBlockSize, (end - first) * kNandBlockSize);
  // The spare array is indexed by block number times kNandSpareSize, matching where PhoneCore
  // writes and reads spare bytes.
  spare.Erase(first * kNandSpareSize, (end - first) * kNandSpareSize);
}

void FlashStore::EraseNandAll() {
  nand.EraseAll();
  spare.EraseAll();
}

namespace {

constexpr size_t kFileChunk = 1 << 20;

bool LoadPart(const fs::path& path, FlashArray& part, std::string* error) {
  std::error_code ec;
  // A missing file returns success without touching the array.
  if (!fs::exists(path, ec)) return true;
  const auto size = fs::file_size(path, ec);
  // A failing file_size sets ec and is reported as a wrong size as well.
  if (ec || size != part.size()) {
    if (error) *error = path.string() + ": wrong size for this flash";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> chunk(kFileChunk);
  const std::vector<uint8_t> erased(kFileChunk, 0xFF);
  for (size_t at = 0; at < part.size(); at += kFileChunk) {
    const size_t n = std::min(kFileChunk, part.size() - at);
    in.read(reinterpret_cast<char*>(chunk.data()), static_cast<std::streamsize>(n));
    if (!in) {
      if (error) *error = path.string() + ": cannot be read";
      return false;
    }
    // Erased stretches stay unallocated.
    for (size_t page = 0; page < n; page += 0x10000) {
      const size_t len = std::min<size_t>(0x10000, n - page);
      if (std::memcmp(chunk.data() + page, erased.data(), len) != 0)
        part.Write(at + page, chunk.data() + page, len);
    }
  }
  return true;
}

bool SavePart(const fs::path& path, const FlashArray& part, std::string* error) {
  // Write beside and rename, so a stopped run never leaves half a flash.
  const fs::path temp = path.string() + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    std::vector<uint8_t> chunk(kFileChunk);
    // Read fills unallocated pages with 0xFF, so a complete file has exactly the chip's size, as
    // LoadPart demands.
    for (size_t at = 0; at < part.size() && out; at += kFileChunk) {
      const size_t n = std::min(kFileChunk, part.size() - at);
      part.Read(at, chunk.data(), n);
      out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(n));
    }
    if (!out) {
      if (error) *error = temp.string() + ": cannot be written";
      return false;
    }
  }
  // The stream closed with its scope, so the temporary file is closed before it replaces the old
  // one.
  std::error_code ec;
  fs::rename(temp, path, ec);
  if (ec) {
    if (error) *error = path.string() + ": " + ec.message();
    return false;
  }
  return true;
}

}  // namespace

bool FlashStore::Load(const std::string& dir, std::string* error) {
  const fs::path base(dir);
  // Loading stops at the first failing part, and parts loaded before it keep their new contents.
  if (!LoadPart(base / "nor.bin", nor, error) || !LoadPart(base / "nand.bin", nand, error) ||
      !LoadPart(base / "spare.bin", spare, error)) {
    return false;
  }
  std::ifstream in(base / "date.txt");
  std::string text;
  // A missing or empty date.txt keeps the current date.
  if (in && std::getline(in, text)) date = text;
  return true;
}

bool FlashStore::Save(const std::string& dir, std::string* error) const {
  std::error_code ec;
  // Creates dir if missing, so the temporary files can be written beside their targets.
  fs::create_directories(dir, ec);
  const fs::path base(dir);
  if (!SavePart(base / "nor.bin", nor, error) || !SavePart(base / "nand.bin", nand, error) ||
      !SavePart(base / "spare.bin", spare, error)) {
    return false;
  }
  std::ofstream out(base / "date.txt", std::ios::trunc);
  out << date << "\n";
  return static_cast<bool>(out);
}

}  // namespace qnv::sim
