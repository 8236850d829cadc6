#pragma once

#include <cstdint>
#include <string>

#include "items/download_items.h"

namespace qnv {

// What is wrong with a file an item would write, found on this PC before
// anything reaches the phone.
enum class FileFault {
  None,
  Missing,             // no such file
  NotRegular,          // a folder, a FIFO, a device
  Unreadable,          // no permission, a read error
  TooLarge,            // longer than 4 GiB
  Empty,               // no byte to write
  OverLimit,           // longer than the item's area takes
  WrongSize,           // the item takes one size only
  StartProtected,      // a typed start address inside the protected blocks
  EndsBeyondFlash,     // a typed start address plus the file passes the flash's end
  NoSection,           // a section image without one complete section header
  SectionBeyondFile,   // a section's data runs past the end of the file
  SectionBeyondFlash,  // a section ends beyond the NOR flash
};

// The verdict on one file, with what the description of the fault needs.
struct FileVerdict {
  FileFault fault = FileFault::None;
  uint64_t size = 0;     // the file's length when it could be measured
  uint32_t limit = 0;    // OverLimit, WrongSize: the item's size; EndsBeyondFlash: the flash's end
  uint32_t address = 0;  // typed start (rounded), or the faulty section's address
  uint32_t length = 0;   // the faulty section's data length
  int section = 0;       // the faulty section, counted from 1

  bool Ok() const { return fault == FileFault::None; }
};

// Whether the item's file is a run of sections, each with its own flash
// address (the NOR rows at a fixed address: image set, calibration set).
constexpr bool IsSectionImage(const DownloadItemInfo& item) {
  return item.flash == Flash::Nor && !item.typedAddress;
}

// A typed start address rounded down to the start of its block, as the
// manual rows write it.
uint32_t TypedStartAddress(const DownloadItemInfo& item, uint32_t typed);

// Checks that the file can be opened and read: a regular file of at most
// 4 GiB (an empty file passes).
FileVerdict ExamineReadableFile(const std::string& path);

// Checks a section image: every section's header and data lie inside the
// file (a last partial header ends the file, as the writer reads it), and
// every section lies inside the NOR flash.
FileVerdict ExamineSectionImage(const std::string& path);

// Checks the item's file as the item's own row writes it: a readable regular
// file, not empty, within the item's size rule; for the manual rows the
// typed start address (rounded) outside the protected blocks and the file
// inside the flash; for section images every section (ExamineSectionImage).
FileVerdict ExamineItemFile(const DownloadItemInfo& item, const std::string& path,
                            uint32_t typedAddress = 0);

// The fault in words, without the file's name: "no such file", "section 2 at
// 0x1FF0000 (131072 bytes) ends beyond the NOR flash (0x2000000)".
std::string FileFaultText(const FileVerdict& verdict);

}  // namespace qnv
