#include "sim/flash_store.h"

#include <filesystem>
#include <fstream>

#include "sim/simulator.h"

namespace qnv::sim {

namespace fs = std::filesystem;

FlashStore::FlashStore()
    : nor(kNorSize, 0xFF),
      nand(kNandSize, 0xFF),
      spare(static_cast<size_t>(kNandSize / kNandBlockSize) * kNandSpareSize, 0xFF) {}

void FlashStore::EraseNor(uint32_t address, uint32_t length) {
  if (!InRange(address, length, nor.size())) return;
  std::fill(nor.begin() + address, nor.begin() + address + length, uint8_t{0xFF});
}

void FlashStore::EraseNandBlocks(uint32_t address, uint32_t length) {
  if (length == 0 || address >= nand.size()) return;
  const uint64_t first = address / kNandBlockSize;
  uint64_t end = (static_cast<uint64_t>(address) + length + kNandBlockSize - 1) / kNandBlockSize;
  end = std::min<uint64_t>(end, nand.size() / kNandBlockSize);
  for (uint64_t b = first; b < end; ++b) {
    std::fill(nand.begin() + static_cast<long>(b * kNandBlockSize),
              nand.begin() + static_cast<long>((b + 1) * kNandBlockSize), uint8_t{0xFF});
    std::fill(spare.begin() + static_cast<long>(b * kNandSpareSize),
              spare.begin() + static_cast<long>((b + 1) * kNandSpareSize), uint8_t{0xFF});
  }
}

void FlashStore::EraseNandAll() {
  std::fill(nand.begin(), nand.end(), uint8_t{0xFF});
  std::fill(spare.begin(), spare.end(), uint8_t{0xFF});
}

namespace {

bool LoadPart(const fs::path& path, std::vector<uint8_t>& part, std::string* error) {
  std::error_code ec;
  if (!fs::exists(path, ec)) return true;
  const auto size = fs::file_size(path, ec);
  if (ec || size != part.size()) {
    if (error) *error = path.string() + ": wrong size for this flash";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  in.read(reinterpret_cast<char*>(part.data()), static_cast<std::streamsize>(part.size()));
  if (!in) {
    if (error) *error = path.string() + ": cannot be read";
    return false;
  }
  return true;
}

bool SavePart(const fs::path& path, const std::vector<uint8_t>& part, std::string* error) {
  // Write beside and rename, so a stopped run never leaves half a flash.
  const fs::path temp = path.string() + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(part.data()), static_cast<std::streamsize>(part.size()));
    if (!out) {
      if (error) *error = temp.string() + ": cannot be written";
      return false;
    }
  }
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
  if (!LoadPart(base / "nor.bin", nor, error) || !LoadPart(base / "nand.bin", nand, error) ||
      !LoadPart(base / "spare.bin", spare, error)) {
    return false;
  }
  std::ifstream in(base / "date.txt");
  std::string text;
  if (in && std::getline(in, text)) date = text;
  return true;
}

bool FlashStore::Save(const std::string& dir, std::string* error) const {
  std::error_code ec;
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
