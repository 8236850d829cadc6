/*
 * Checks written flash against its source file by reading each range back over the link and
 * comparing the stream with the file as it arrives. SectionRanges walks a section image's headers
 * to find where each section's data lies in the file and at which flash address. VerifyWritten
 * reads each non-empty range with FlashReadBack and feeds the bytes to a Comparison, which reads
 * as many bytes from the file, counts differences and keeps the first. For the whole-flash NAND
 * image, each block's data is followed in the stream by its spare bytes, and the address
 * arithmetic allows for this.
 */
#include "steps/verify_written.h"

#include <fstream>

#include "link/command_frame.h"
#include "link/section_image.h"
#include "link/transfer.h"
#include "platform/path_text.h"
#include "platform/text_format.h"
#include "session/session.h"

namespace qnv {
namespace {

// Compares the read-back stream with the file as it arrives.
class Comparison {
 public:
  Comparison(std::ifstream& file, const WrittenRange& range, bool withSpare)
      : file_(file), range_(range), withSpare_(withSpare) {}

  // Offsets count from the start of the range. Bytes beyond the end of the file count as
  // differing. The method always returns true, so a mismatch never stops the read-back early.
  bool Take(const uint8_t* data, size_t length) {
    buffer_.resize(length);
    file_.read(reinterpret_cast<char*>(buffer_.data()), static_cast<std::streamsize>(length));
    const size_t got = static_cast<size_t>(file_.gcount());
    for (size_t i = 0; i < length; ++i) {
      if (i >= got || data[i] != buffer_[i]) Differ(received_ + i);
    }
    received_ += length;
    return true;
  }

  // Bytes the file holds for the range that never came back count as
  // differing too.
  void Finish(uint64_t expected) {
    // A short stream records its first missing byte and counts the rest, e.g. 60 of 100 bytes
    // received gives 1 + 39 = 40 differing.
    if (received_ < expected) {
      Differ(received_);
      differing_ += expected - received_ - 1;
    }
  }

  uint64_t Differing() const { return differing_; }
  // The flash address of the first difference; for the whole-flash image a
  // spare byte is named by the data address its erase block starts at.
  uint32_t FirstAddress() const {
    // Without spare bytes the offset is added directly, e.g. range 0x1000 with first difference
    // 0x20 gives 0x1020.
    if (!withSpare_) return range_.address + static_cast<uint32_t>(first_);
    const uint64_t stride = RAW_NAND_BLOCK_DATA + RAW_NAND_SPARE_BYTES;
    // With D data and S spare bytes per block, offset D+S+5 is block 1, within 5, giving address +
    // D + 5. Offset D+2 falls in block 0's spare bytes and gives the range address itself.
    const uint64_t block = first_ / stride;
    const uint64_t within = first_ % stride;
    const uint64_t data = within < RAW_NAND_BLOCK_DATA ? within : 0;
    return range_.address + static_cast<uint32_t>(block * RAW_NAND_BLOCK_DATA + data);
  }
  bool FirstInSpare() const {
    return withSpare_ &&
           first_ % (RAW_NAND_BLOCK_DATA + RAW_NAND_SPARE_BYTES) >= RAW_NAND_BLOCK_DATA;
  }

 private:
  void Differ(uint64_t offset) {
    // Only the first difference's offset is kept; later ones only add to the count.
    if (differing_ == 0) first_ = offset;
    ++differing_;
  }

  std::ifstream& file_;
  const WrittenRange& range_;
  const bool withSpare_;
  std::vector<uint8_t> buffer_;
  uint64_t received_ = 0;
  uint64_t differing_ = 0;
  uint64_t first_ = 0;
};

uint64_t StreamBytes(const WrittenRange& range, bool withSpare) {
  if (!withSpare) return range.length;
  // Each started block adds its spare bytes, e.g. one and a half blocks of data round up to two
  // blocks, adding 2 × RAW_NAND_SPARE_BYTES.
  const uint64_t blocks =
      (static_cast<uint64_t>(range.length) + RAW_NAND_BLOCK_DATA - 1) / RAW_NAND_BLOCK_DATA;
  return range.length + blocks * RAW_NAND_SPARE_BYTES;
}

}  // namespace

std::vector<WrittenRange> SectionRanges(const std::string& path) {
  std::vector<WrittenRange> ranges;
  std::ifstream file(platform::PathFromText(path), std::ios::binary);
  // A file that cannot be opened gives an empty list.
  if (!file) return ranges;
  SectionHeader header;
  while (ReadSectionHeader(file, &header)) {
    // The offset taken right after a header is where that section's data starts in the file; the
    // seek then skips the data to reach the next header.
    const uint64_t offset = static_cast<uint64_t>(file.tellg());
    ranges.push_back({header.address, offset, header.length});
    file.seekg(static_cast<std::streamoff>(header.length), std::ios::cur);
    if (!file) break;
  }
  return ranges;
}

ResultCode VerifyWritten(Session& session, SerialLink& link, uint32_t readCommand,
                         const std::string& path, const std::vector<WrittenRange>& ranges,
                         bool withSpare) {
  OperatorView& view = *session.view;
  std::ifstream file(platform::PathFromText(path), std::ios::binary);
  // An unopened file fails the verify before any read or log line.
  if (!file) return RC_FILE_OPEN_ERROR;
  ResultCode outcome = RC_OK;
  for (const WrittenRange& range : ranges) {
    // Empty ranges are skipped without a log line.
    if (range.length == 0) continue;
    view.AppendLog(
        StrPrintf("\n    Verify 0x%X + %u bytes\t\t> > > ", range.address, range.length));
    // A previous range may have read past the end of the file and left the stream failed, which
    // would make the seek fail as well.
    file.clear();
    file.seekg(static_cast<std::streamoff>(range.fileOffset));
    Comparison comparison(file, range, withSpare);
    // A block callback makes the read-back take the checksum byte after
    // each block; the verify draws no progress of its own.
    const ReadBackBlockCallback keepCancelOn = [&view](uint8_t, const void*, uint32_t) {
      view.SetCancelEnabled(true);
    };
    const ResultCode read =
        FlashReadBack(session.linkMode, link, readCommand, range.address, range.length,
                      keepCancelOn, [&comparison](const uint8_t* data, size_t length) {
                        return comparison.Take(data, length);
                      });
    if (read != RC_OK) {
      view.AppendLogColor(StrPrintf("FAIL : %s\n", ResultCodeText(read)), LOG_RED);
      // A failed read-back stops the verify; later ranges are not checked.
      return read;
    }
    comparison.Finish(StreamBytes(range, withSpare));
    if (comparison.Differing() == 0) {
      view.AppendLogColor("OK", LOG_BLUE);
      continue;
    }
    view.AppendLogColor(
        StrPrintf("FAIL : first difference at 0x%X%s, %llu bytes differ", comparison.FirstAddress(),
                  comparison.FirstInSpare() ? " (spare bytes)" : "",
                  static_cast<unsigned long long>(comparison.Differing())),
        LOG_RED);
    // A mismatch does not stop the loop. Later ranges are still checked, and the result stays
    // RC_VERIFY_MISMATCH even when they match.
    outcome = RC_VERIFY_MISMATCH;
  }
  return outcome;
}

}  // namespace qnv
