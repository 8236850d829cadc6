#include <fstream>
#include <memory>
#include <new>

#include "link/transfer.h"
#include "platform/clock.h"
#include "platform/path_text.h"

namespace qnv {

namespace {

struct NorProgram {
  uint8_t mode;
  SerialLink& link;
  std::ifstream& file;
  uint8_t* buffer;
  ProgressReport& report;
  // Where the current section's data ends in the file; -1 in raw mode.
  std::streamoff sectionEnd = -1;

  // Sends the blocks of one section, starting at the file's position, until
  // the phone asks for a block of size 0.
  ResultCode Section(uint32_t address) {
    for (;;) {
      uint32_t n = 0;
      ResultCode rc = ReceiveWord(link, &n);
      if (rc != RC_OK) {
        report.Status(ProgressStatus::NoAnswer);
        return rc;
      }
      if (n == 0) {
        // The phone closes the section with one more word the host has no
        // use for.
        uint32_t closing = 0;
        return ReceiveWord(link, &closing);
      }
      if (n > NOR_BLOCK_BUFFER_SIZE) return RC_INVALID_VALUE;
      // A block beyond the section's data would send the next section's
      // header as flash data: refused before any of it goes out.
      if (sectionEnd >= 0 && file.tellg() + static_cast<std::streamoff>(n) > sectionEnd) {
        return RC_INVALID_VALUE;
      }

      file.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(n));
      if (static_cast<uint32_t>(file.gcount()) != n) return RC_FILE_READ_ERROR;

      // In pieces, so the operator sees the block go out.
      rc = SendPieces(link, buffer, n, report, address);
      if (rc != RC_OK) {
        report.Status(ProgressStatus::NoAnswer);
        return rc;
      }
      report.BlockSent(address, n);
      address += n;

      platform::Pause(IsUartMode(mode) ? NOR_UART_BLOCK_PAUSE_MS : NOR_USB_BLOCK_PAUSE_MS,
                      link.cancel);
      const uint8_t sum = ByteSum(mode, buffer, n, link.cancel);
      rc = SendByte(link, sum);
      if (rc != RC_OK) return rc;

      uint8_t status = 0;
      rc = ReceiveByte(link, &status);
      if (rc != RC_OK) {
        report.Status(ProgressStatus::NoAnswer);
        return rc;
      }
      switch (status) {
        case FP_SectorOK:
          report.Status(ProgressStatus::BlockAccepted, sum);
          break;
        case FP_Resend:
          // The phone asks for the same data again, possibly with a new
          // block size: step the file and the address back.
          report.Status(ProgressStatus::Resend);
          file.seekg(-static_cast<std::streamoff>(n), std::ios::cur);
          address -= n;
          report.Status(ProgressStatus::BlockAccepted, sum);
          break;
        case FP_Failed:
          report.Status(ProgressStatus::PhoneFailed);
          return RC_INTERNAL_ERROR;
        default:
          report.Status(ProgressStatus::UnexpectedByte);
          return RC_INTERNAL_ERROR;
      }
    }
  }
};

}  // namespace

ResultCode NorProgramFile(uint8_t mode, SerialLink& link, const std::string& path,
                          uint32_t addressOrMarker, uint32_t length, ProgressReport& report) {
  std::ifstream file(platform::PathFromText(path), std::ios::binary);
  if (!file) return RC_FILE_OPEN_ERROR;
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[NOR_BLOCK_BUFFER_SIZE]);
  if (!buffer) return RC_INTERNAL_ERROR;

  NorProgram program{mode, link, file, buffer.get(), report};
  const bool sectionMode = IsSectionMarker(addressOrMarker);
  int sectionsSent = 0;
  std::streamoff nextHeader = 0;
  for (;;) {
    uint32_t address = addressOrMarker;
    uint32_t sectionLength = length;
    if (sectionMode) {
      // Each header is read where the previous section's data ends, so a
      // phone that asked for a different total cannot make section data be
      // taken for a header.
      file.clear();
      file.seekg(nextHeader);
      SectionHeader header;
      if (!ReadSectionHeader(file, &header)) {
        // A file without one complete header has nothing to program.
        return sectionsSent > 0 ? RC_OK : RC_FILE_READ_ERROR;
      }
      address = header.address;
      sectionLength = header.length;
      nextHeader += static_cast<std::streamoff>(SECTION_HEADER_SIZE + header.length);
      program.sectionEnd = nextHeader;
    } else if (sectionsSent > 0) {
      return RC_OK;
    }

    ResultCode rc = SendCommandFrame(link, FC_NorProgram, address, sectionLength);
    if (rc != RC_OK) return rc;
    ++sectionsSent;
    program.report.Status(ProgressStatus::SectionStarted);

    rc = program.Section(address);
    if (rc != RC_OK) return rc;
  }
}

}  // namespace qnv
