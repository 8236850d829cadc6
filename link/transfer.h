#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>

#include "link/command_frame.h"
#include "link/link_mode.h"
#include "link/protocol_timings.h"
#include "link/result_code.h"
#include "link/section_image.h"
#include "link/serial_link.h"
#include "link/transfer_callbacks.h"
#include "platform/cancel.h"

namespace qnv {

// The block engines. `mode` is the LinkMode byte (LINK_UART or LINK_USB):
// UART adds the pauses the phone needs over the cable, USB adds
// FP_UsbFinish. Only its low byte counts. Pauses are protocol milliseconds
// (platform::Pause, scaled) and stop early when the link's cancel token is
// requested; the next link call then fails.

// Buffers the host keeps for a block; the phone chooses the block size and
// a request that does not fit is refused with RC_INVALID_VALUE before any
// byte of the block is read or moved.
constexpr size_t NOR_BLOCK_BUFFER_SIZE = 1024 * 1024;
constexpr size_t NAND_BLOCK_BUFFER_SIZE = 256 * 1024;
constexpr size_t READ_BACK_BUFFER_SIZE = 256 * 1024;

// Raw whole-flash NAND image: started at this address, announced with this
// size whatever the file's length, and every block the phone asks for is
// followed in the file (and on the wire) by 4096 spare bytes.
constexpr uint32_t RAW_NAND_ADDRESS = 0x970000;
constexpr uint32_t RAW_NAND_SIZE = 0x2920000;
constexpr size_t RAW_NAND_SPARE_BYTES = 4096;
// The phone asks for the raw image one erase block at a time, so the
// transfer sends every block's data and its spare bytes: what it sends in all.
constexpr uint32_t RAW_NAND_BLOCK_DATA = 0x20000;
constexpr uint64_t RAW_NAND_STREAM_BYTES =
    RAW_NAND_SIZE + uint64_t{RAW_NAND_SIZE / RAW_NAND_BLOCK_DATA} * RAW_NAND_SPARE_BYTES;

// SendBlock and ReceiveBlock move data in pieces of at most this size.
constexpr size_t BLOCK_PIECE_SIZE = 1024;

inline bool IsUartMode(uint8_t mode) {
  return mode == LINK_UART;
}
inline bool IsUsbMode(uint8_t mode) {
  return mode == LINK_USB;
}

// 8-bit sum of the block, no pause.
uint8_t BlockChecksum(const uint8_t* data, size_t n);
// The block checksum; in UART mode a block below 128 KiB is followed by a
// 200 ms pause.
uint8_t ByteSum(uint8_t mode, const uint8_t* data, size_t n, const platform::CancelToken* cancel);

// Sends n bytes of the block for flash `address` in pieces of at most
// BLOCK_PIECE_SIZE, reporting each; a link error ends it.
[[nodiscard]] ResultCode SendPieces(SerialLink& link, const uint8_t* data, size_t n,
                                    ProgressReport& report, uint32_t address);

// Sends the block in 1 KiB pieces, then its checksum (after 500 ms in UART
// mode), and compares the phone's echo: 0, RC_ERROR on a mismatch, or a
// link error. The echoed byte is stored in *echoed when given (also on a
// mismatch). Reports each piece, then the block.
[[nodiscard]] ResultCode SendBlock(uint8_t mode, SerialLink& link, const uint8_t* data, size_t n,
                                   ProgressReport& report, uint32_t address,
                                   uint8_t* echoed = nullptr);

// Reads exactly count bytes; false when the file has fewer. In UART mode a
// read below 128 KiB is followed by a 1000 ms pause.
bool ReadExact(uint8_t mode, std::istream& file, uint8_t* buffer, size_t count,
               const platform::CancelToken* cancel);

// Receives n bytes in 1 KiB pieces, calling the block callback (0, null,
// address) after each piece and (1, null, address) after the block. When a
// block callback is given the phone's checksum byte that follows the block
// is received and dropped; without one it is not read.
[[nodiscard]] ResultCode ReceiveBlock(SerialLink& link, uint8_t* buffer, size_t n,
                                      const ReadBackBlockCallback& blockCallback, uint32_t address);

// Programs NOR from a file. addressOrMarker is a flash address (raw mode:
// one section of `length` bytes from the file's start) or SECTION_MARKER_A /
// SECTION_MARKER_B (section mode: the file is a SectionImage, `length` is not
// used). One FC_NorProgram frame per section, then the blocks the phone asks
// for; resends are not limited.
// Results: 0; 104 file not opened; 106 the file ended before a block the
// phone asked for, or a section file without one complete section header;
// 108 buffer, FP_Failed or an unexpected status byte; 112 block size beyond
// 1 MiB; link errors as they come.
[[nodiscard]] ResultCode NorProgramFile(uint8_t mode, SerialLink& link, const std::string& path,
                                        uint32_t addressOrMarker, uint32_t length,
                                        ProgressReport& report);

// Programs NAND from a file at `address` (RAW_NAND_ADDRESS selects the raw
// whole-flash mode). The fourth failed block send of the transfer ends it.
// Results: 0; 1 checksum mismatches; 104; 108 short file or unexpected byte;
// 112 block size beyond 256 KiB (spare bytes included); 114 FP_Failed;
// 116 FP_AddrWrong / FP_ImageTooLarge; link errors.
[[nodiscard]] ResultCode NandProgramFile(uint8_t mode, SerialLink& link, const std::string& path,
                                         uint32_t address, ProgressReport& report);

// Reads `length` bytes of flash from `address` (code FC_NorRead or
// FC_NandRead) and hands every block to the sink in address order.
// Results: 0 on FP_Finished; 1 FP_Resend; 107 the sink refused a block;
// 108 unexpected byte; 112 block size beyond 256 KiB; 114 FP_Failed;
// 116 FP_AddrWrong / FP_ImageTooLarge; link errors.
[[nodiscard]] ResultCode FlashReadBack(uint8_t mode, SerialLink& link, uint32_t code,
                                       uint32_t address, uint32_t length,
                                       const ReadBackBlockCallback& blockCallback,
                                       const ReadBackDataSink& sink);

}  // namespace qnv
