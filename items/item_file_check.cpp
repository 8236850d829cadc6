/*
 * Checks, before anything is sent, that an item's file can be written the way its row writes it.
 * The result is a FileVerdict that carries the numbers its fault text needs. Each public check
 * opens the file and maps an open failure through FaultOf. It then applies the size, typed-address
 * or section rules in that order and stops at the first fault.
 */
#include "items/item_file_check.h"

#include <vector>

#include "items/unit_counts.h"
#include "link/section_image.h"
#include "platform/regular_file.h"
#include "platform/text_format.h"

namespace qnv {
namespace {

FileFault FaultOf(platform::FileStatus status) {
  switch (status) {
    case platform::FileStatus::Ok:
      return FileFault::None;
    case platform::FileStatus::Missing:
      return FileFault::Missing;
    case platform::FileStatus::NotRegular:
      return FileFault::NotRegular;
    case platform::FileStatus::TooLarge:
      return FileFault::TooLarge;
    case platform::FileStatus::Unreadable:
      // Unreadable, and any status outside the listed values, falls through to the return below.
      break;
  }
  return FileFault::Unreadable;
}

FileVerdict Fault(FileFault fault, uint64_t size) {
  FileVerdict verdict;
  verdict.fault = fault;
  verdict.size = size;
  return verdict;
}

// The sections of an open section image, header by header as the writer
// takes them. Headers are read through a window of the file, so that an
// image of many small sections costs few reads.
FileVerdict ExamineSections(platform::RegularFile& file) {
  const uint64_t size = file.Size();
  // One 64 KiB read covers many headers. The window is refilled only when the next header does not
  // lie wholly inside it.
  std::vector<uint8_t> window(64 * 1024);
  uint64_t windowStart = 0;
  uint64_t windowLength = 0;
  uint64_t offset = 0;
  int count = 0;
  // offset never passes size, because each step checks the remaining bytes first, so the
  // subtraction cannot wrap. When fewer than a header's bytes remain, the walk ends without a
  // fault.
  while (size - offset >= SECTION_HEADER_SIZE) {
    if (offset < windowStart || offset + SECTION_HEADER_SIZE > windowStart + windowLength) {
      const long got = file.SeekTo(offset) ? file.ReadUpTo(window.data(), window.size()) : -1;
      // The loop already knows a full header remains, so a shorter read means the file could not
      // be read.
      if (got < static_cast<long>(SECTION_HEADER_SIZE)) return Fault(FileFault::Unreadable, size);
      windowStart = offset;
      windowLength = static_cast<uint64_t>(got);
    }
    const SectionHeader header = DecodeSectionHeader(window.data() + (offset - windowStart));
    ++count;
    FileVerdict verdict = Fault(FileFault::None, size);
    verdict.section = count;
    verdict.address = header.address;
    verdict.length = header.length;
    offset += SECTION_HEADER_SIZE;
    // The length is compared with what remains after the header, so no sum can overflow. For
    // example, a 100-byte section with 50 bytes left fails here.
    if (header.length > size - offset) {
      verdict.fault = FileFault::SectionBeyondFile;
      return verdict;
    }
    // Widened to 64 bits so that address plus length cannot wrap: 0x1FF0000 + 0x20000 gives
    // 0x2010000, which is past 0x2000000.
    if (static_cast<uint64_t>(header.address) + header.length > NOR_FLASH_SIZE) {
      verdict.fault = FileFault::SectionBeyondFlash;
      verdict.limit = NOR_FLASH_SIZE;
      return verdict;
    }
    offset += header.length;
  }
  return Fault(count == 0 ? FileFault::NoSection : FileFault::None, size);
}

}  // namespace

uint32_t TypedStartAddress(const DownloadItemInfo& item, uint32_t typed) {
  // NAND masks off the low bits of the 64 KiB unit, so 0x12345 becomes 0x10000. NOR follows its
  // block layout, so 0x1FE9000 in the parameter area becomes 0x1FE8000.
  return item.flash == Flash::Nor ? NorBlockStart(typed) : typed & ~(NAND_UNIT - 1);
}

FileVerdict ExamineReadableFile(const std::string& path) {
  platform::RegularFile file;
  const FileFault opened = FaultOf(file.Open(path));
  return Fault(opened, opened == FileFault::None ? file.Size() : 0);
}

FileVerdict ExamineSectionImage(const std::string& path) {
  platform::RegularFile file;
  const FileFault opened = FaultOf(file.Open(path));
  if (opened != FileFault::None) return Fault(opened, 0);
  return ExamineSections(file);
}

FileVerdict ExamineItemFile(const DownloadItemInfo& item, const std::string& path,
                            uint32_t typedAddress) {
  platform::RegularFile file;
  const FileFault opened = FaultOf(file.Open(path));
  if (opened != FileFault::None) return Fault(opened, 0);
  const uint64_t size = file.Size();
  if (size == 0) return Fault(FileFault::Empty, 0);
  // With exactSize the size must equal sizeLimit; otherwise a zero sizeLimit means no limit.
  if (item.exactSize ? size != item.sizeLimit : item.sizeLimit != 0 && size > item.sizeLimit) {
    FileVerdict verdict = Fault(item.exactSize ? FileFault::WrongSize : FileFault::OverLimit, size);
    verdict.limit = item.sizeLimit;
    return verdict;
  }
  if (item.typedAddress) {
    FileVerdict verdict = Fault(FileFault::None, size);
    verdict.address = TypedStartAddress(item, typedAddress);
    // A start inside the protected blocks is reported before the end check. The 64-bit sum on the
    // next check keeps a start near the top of the address range from wrapping.
    if (item.protectedArea.Holds(verdict.address)) {
      verdict.fault = FileFault::StartProtected;
    } else if (static_cast<uint64_t>(verdict.address) + size > item.flashEnd) {
      verdict.fault = FileFault::EndsBeyondFlash;
      verdict.limit = item.flashEnd;
    }
    return verdict;
  }
  // The file is still open and ExamineSections seeks from byte 0, so no reopen is needed.
  if (IsSectionImage(item)) return ExamineSections(file);
  return Fault(FileFault::None, size);
}

std::string FileFaultText(const FileVerdict& verdict) {
  const auto size = static_cast<unsigned long long>(verdict.size);
  switch (verdict.fault) {
    case FileFault::None:
      return "";
    case FileFault::Missing:
      return "no such file";
    case FileFault::NotRegular:
      return "not a regular file";
    case FileFault::Unreadable:
      return "cannot be read";
    case FileFault::TooLarge:
      return "larger than 4 GiB";
    case FileFault::Empty:
      return "the file is empty";
    case FileFault::OverLimit:
      return StrPrintf("%llu bytes, more than the %u bytes the item takes", size, verdict.limit);
    case FileFault::WrongSize:
      return StrPrintf("%llu bytes; the item takes exactly %u bytes", size, verdict.limit);
    case FileFault::StartProtected:
      return StrPrintf("the start address 0x%X lies in the protected blocks", verdict.address);
    case FileFault::EndsBeyondFlash:
      return StrPrintf("0x%X + %llu bytes ends beyond the flash (0x%X)", verdict.address, size,
                       verdict.limit);
    case FileFault::NoSection:
      return "not a section image: no complete section header";
    case FileFault::SectionBeyondFile:
      return StrPrintf(
          "not a section image: section %d at 0x%X (%u bytes) runs past the end of "
          "the file",
          verdict.section, verdict.address, verdict.length);
    case FileFault::SectionBeyondFlash:
      return StrPrintf("section %d at 0x%X (%u bytes) ends beyond the NOR flash (0x%X)",
                       verdict.section, verdict.address, verdict.length, verdict.limit);
  }
  // Reached only for a fault value outside the listed enumerators.
  return "cannot be used";
}

}  // namespace qnv
