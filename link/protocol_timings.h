#pragma once

#include <cstddef>
#include <cstdint>

namespace qnv {

// Every fixed pause and time-out of the phone protocol, in one place. Pauses
// are protocol milliseconds (platform::Pause, so the clock's time scale
// applies). Time-out factors are the `timeoutFactor` of LinkSend and
// LinkReceive: each unit allows IDLE_ROUNDS_PER_FACTOR idle port calls.

// --- Serial link ---------------------------------------------------------

// One port write never takes more than this; longer requests go out in parts.
constexpr size_t PORT_WRITE_CHUNK = 32768;
// Time limit of one port read or write: so much per byte, plus a margin.
constexpr double PORT_CALL_MS_PER_BYTE = 1.0;
constexpr double PORT_CALL_MARGIN_MS = 2.0;
// Idle port calls allowed per unit of time-out factor, and the pause after
// each call that moved nothing.
constexpr uint32_t IDLE_ROUNDS_PER_FACTOR = 200;
constexpr uint32_t IDLE_PAUSE_MS = 5;
// A time scale below 1 shortens the idle rounds, but a wait that allows any
// gives up only after this much wall-clock silence: a busy machine can hold
// the other side back that long. Bytes through a pseudo-terminal wait for a
// kernel worker, and on a loaded machine that worker has been seen to start
// several seconds late, longer than the download ACK's whole wait at the
// real timing. At the real timing nothing changes.
constexpr double IDLE_SILENCE_FLOOR_MS = 8000.0;
// The phone's USB port needs a pause before its handle goes away.
constexpr uint32_t PORT_CLOSE_SETTLE_MS = 1000;
// ... and after a fresh open before the first byte.
constexpr uint32_t LINK_CREATE_SETTLE_MS = 1000;
// Before a job's link is closed, so its last bytes leave the host.
constexpr uint32_t LINK_RELEASE_PAUSE_MS = 250;
// Before a close or a speed change the bytes written so far are let out: at
// most the time they need at the line's speed plus this margin for an
// adapter's own buffer and latency. Wall-clock milliseconds, not scaled: it
// is the line's time, not the protocol's. At a short time scale the silence
// floor below takes its place.
constexpr double PORT_DRAIN_MARGIN_MS = 100.0;

// --- Boot handshake --------------------------------------------------------

// Waiting for the boot code's signal while the operator switches the phone on.
constexpr uint8_t BOOT_SIGNAL_TIMEOUT = 6;
// The boot code echoes the download start at once.
constexpr uint8_t DOWNLOAD_ACK_TIMEOUT = 1;
// After the even-parity open of the cable, before listening.
constexpr uint32_t UART_OPEN_SETTLE_MS = 1000;
// The phone's USB port shows up only after the phone is switched on: it is
// polled this many times, this far apart (about 12 s in all). A short time
// scale shortens the search no further than the idle silence floor: the
// tries are then spread over that much wall-clock time.
constexpr int USB_OPEN_ATTEMPTS = 120;
constexpr uint32_t USB_OPEN_RETRY_MS = 100;

// --- USB flash loader ------------------------------------------------------

// The loader goes out in pieces of this size, each with its own time-out.
constexpr size_t USB_LOADER_PIECE_SIZE = 32768;
// Per loader piece and for the flash-type answers after it.
constexpr uint8_t USB_LOADER_TIMEOUT = 6;
// The loader starts on the phone before it answers flash-id queries.
constexpr uint32_t USB_LOADER_START_MS = 9000;

// --- Speed stage, preboot, drivers, boot loader -----------------------------

// Sending a loader image and the single bytes around it.
constexpr uint8_t LOADER_IMAGE_TIMEOUT = 8;
// The preboot settles before the NAND driver follows.
constexpr uint32_t PREBOOT_SETTLE_MS = 1000;
// A flash driver starts on the phone before it answers its flash-id query.
constexpr uint32_t DRIVER_START_MS = 12000;
// Between the driver download and the flash-type check of the NOR driver
// step, and of the NAND driver step.
constexpr uint32_t NOR_TYPE_CHECK_PAUSE_MS = 1000;
constexpr uint32_t NAND_TYPE_CHECK_PAUSE_MS = 6000;
// The speed stage switches the phone's speed before the boot loader follows.
constexpr uint32_t SPEED_STAGE_SWITCH_MS = 1000;

// --- Driver change and disconnect ------------------------------------------

// After opening the cable for the reconnect command (on top of the link's
// own settle pause).
constexpr uint32_t RECONNECT_OPEN_SETTLE_MS = 1000;
// After closing the USB port on Disconnect.
constexpr uint32_t DISCONNECT_SETTLE_MS = 1000;

// --- Driver commands -------------------------------------------------------

// Frames, single bytes and blocks.
constexpr uint8_t FRAME_TIMEOUT = 8;
// Per byte while waiting for an erase to end, and for the second end mark of
// a partial erase.
constexpr uint8_t ERASE_WAIT_TIMEOUT = 30;
constexpr uint8_t ERASE_FINAL_TIMEOUT = 60;
// After an erase-all, and after a partial erase frame before its marks.
constexpr uint32_t ERASE_SETTLE_MS = 1000;
// After a flash-id query, before the one-byte answer is read.
constexpr uint32_t FLASH_ID_ANSWER_MS = 1000;
// After the set-date frame, and after the date digits.
constexpr uint32_t DATE_FRAME_PAUSE_MS = 500;
constexpr uint32_t DATE_DIGITS_PAUSE_MS = 1000;
// After the set-baud-rate command; the host changes its own speed after it.
constexpr uint32_t SET_BAUD_RATE_PAUSE_MS = 1000;
// After the reboot command.
constexpr uint32_t REBOOT_PAUSE_MS = 2000;
// After the file-system format settings.
constexpr uint32_t HVZ_FORMAT_SETTING_PAUSE_MS = 1000;
constexpr uint32_t RKD_FORMAT_SETTING_PAUSE_MS = 5000;

// --- Block engines ---------------------------------------------------------

// Blocks below this size get the short-block pauses.
constexpr size_t LARGE_BLOCK_SIZE = 0x20000;
// UART: after the checksum of a short block is computed.
constexpr uint32_t SHORT_BLOCK_SUM_PAUSE_MS = 200;
// UART: before a block's checksum byte.
constexpr uint32_t CHECKSUM_PAUSE_MS = 500;
// UART: after reading a short block from the file, and after receiving a
// short block of a read-back (either cable).
constexpr uint32_t SHORT_BLOCK_READ_PAUSE_MS = 1000;
// NOR program: before a block's checksum, over the cable and over USB.
constexpr uint32_t NOR_UART_BLOCK_PAUSE_MS = 450;
constexpr uint32_t NOR_USB_BLOCK_PAUSE_MS = 50;
// NAND program over the cable: after its frame, and before acknowledging a
// written block.
constexpr uint32_t NAND_UART_START_PAUSE_MS = 3000;
constexpr uint32_t NAND_UART_SECTOR_ACK_PAUSE_MS = 700;
// NAND program over USB: before the final FP_UsbFinish.
constexpr uint32_t NAND_USB_FINISH_PAUSE_MS = 1000;
// Read-back over the cable: before acknowledging a block.
constexpr uint32_t READ_BACK_UART_ACK_PAUSE_MS = 500;

// --- Download steps --------------------------------------------------------

// Over the cable, before a step opens its link.
constexpr uint32_t STEP_OPEN_PAUSE_MS = 1000;
// After a NAND transfer over the cable, before the speed goes back.
constexpr uint32_t NAND_UART_AFTER_TRANSFER_MS = 2000;
// After a NAND transfer, before the reboot (either cable).
constexpr uint32_t NAND_AFTER_TRANSFER_MS = 1000;
// Between two NAND items of one sequence.
constexpr uint32_t BETWEEN_NAND_ITEMS_MS = 1000;

// --- Erase and format steps --------------------------------------------------

// NOR area erase: after the open (either cable), and over the cable again
// after the speed change, before the erase command.
constexpr uint32_t NOR_ERASE_LINK_PAUSE_MS = 1000;
// Format settings: once the link is ready, before the command.
constexpr uint32_t FORMAT_LINK_PAUSE_MS = 1000;

// --- Sequences -------------------------------------------------------------

// NOR + NAND over the cable: after the NAND erase, before the first NAND item.
constexpr uint32_t NOR_NAND_CABLE_BEFORE_NAND_MS = 3000;

// --- Dumps -----------------------------------------------------------------

// After the speed switch, before the read-back or partial erase frame.
constexpr uint32_t DUMP_START_PAUSE_MS = 1000;

// --- File-system population ------------------------------------------------

// Every byte the population waits for from the phone, and every record and
// chunk of file data it sends.
constexpr uint8_t FS_REPLY_TIMEOUT = 255;
constexpr uint8_t FS_RECORD_TIMEOUT = 6;
// After the image checksum command, before its record.
constexpr uint32_t FS_CHECKSUM_RECORD_PAUSE_MS = 1000;

}  // namespace qnv
