/*
 * Drives the phone's file-system download over the serial link as a table-driven state machine.
 * Run checks the image and the content list, sends the format setting, then reads one reply byte
 * at a time. Dispatch finds the first table row for the current state that takes the byte; its
 * action sends the next command with its record and returns the state that awaits the answer. The
 * order is format, mount, image checksum, time, every directory, version, release version, every
 * file in chunks, complete, status check, unmount. list_, image_ and expectedReply_ carry
 * positions and the awaited acknowledgement from one action to the next.
 */
#include "fscontent/population.h"

#include <array>
#include <cstdio>
#include <optional>
#include <vector>

#include "fscontent/content_list.h"
#include "fscontent/fs_records.h"
#include "fscontent/image_checksum.h"
#include "link/flash_commands.h"
#include "link/protocol_timings.h"
#include "link/transfer.h"
#include "platform/shared_read_file.h"
#include "platform/text_format.h"

namespace qnv {
namespace {

// An entry's name as the log shows it: the name the phone gets, in UTF-8.
std::string LoggedName(const ListEntry& entry) {
  // Drops the last byte, the NUL that the name carries for the phone.
  return entry.utf8Name.substr(0, entry.utf8Name.size() - 1);
}

// Each Await state names the reply it waits for, and each Read state collects a multi-byte report
// one byte per call. Failed and Done have no table rows and end Run.
enum class State {
  AwaitSetupReply,
  AwaitFormat,
  ReadFormatError,
  AwaitMount,
  AwaitChecksumAck,
  AwaitTimeAck,
  AwaitDirectoryAck,
  AwaitDirectoryDone,
  AwaitVersionReply,
  AwaitReleaseReply,
  AwaitFileRecordAck,
  AwaitChunkAck,
  AwaitFileDone,
  AwaitCompleteReply,
  ReadStatusReport,
  ReadMountError,
  AwaitStatusCheck,
  AwaitUnmount,
  Failed,
  Done,
};

// Which reply bytes a row of the table takes.
enum class Match {
  Byte,      // exactly `byte`
  Expected,  // the byte sum of the last record or chunk
  Any,
};

class Population;
using Action = State (Population::*)(uint8_t reply);

// One row of kTransitions; byte is used only with Match::Byte.
struct Transition {
  State state;
  Match match;
  uint8_t byte;
  Action action;
};

class Population {
 public:
  Population(SerialLink& link, PopulationReport& report, PopulationProgress& progress,
             const PopulationSetup& setup)
      : link_(link), report_(report), progress_(progress), setup_(setup) {}

  bool Run();

  // The actions of the table; each gives the next state.
  State StartFormat(uint8_t reply);
  State Formatted(uint8_t reply);
  State FormatFailed(uint8_t reply);
  State Ignore(uint8_t reply);
  State CollectFormatError(uint8_t reply);
  State Mounted(uint8_t reply);
  State MountFailed(uint8_t reply);
  State ChecksumAccepted(uint8_t reply);
  State ChecksumRefused(uint8_t reply);
  State TimeAccepted(uint8_t reply);
  State TimeRefused(uint8_t reply);
  State DirectoryRecordAccepted(uint8_t reply);
  State DirectoryRecordRefused(uint8_t reply);
  State DirectoryDone(uint8_t reply);
  State DirectoryFailed(uint8_t reply);
  State VersionAccepted(uint8_t reply);
  State VersionRefused(uint8_t reply);
  State ReleaseAccepted(uint8_t reply);
  State ReleaseRefused(uint8_t reply);
  State FileRecordAccepted(uint8_t reply);
  State FileRecordRefused(uint8_t reply);
  State ChunkAccepted(uint8_t reply);
  State ChunkRefused(uint8_t reply);
  State FileDone(uint8_t reply);
  State FileFailed(uint8_t reply);
  State CompleteReported(uint8_t reply);
  State CompleteError(uint8_t reply);
  State CollectStatusReport(uint8_t reply);
  State CollectMountError(uint8_t reply);
  State StatusChecked(uint8_t reply);
  State StatusFailed(uint8_t reply);
  State Unmounted(uint8_t reply);
  State UnmountFailed(uint8_t reply);

 private:
  State Dispatch(uint8_t reply);
  State SendNextDirectory(bool first);
  State SendNextFile(bool first);
  State SendFileChunk();
  // A command frame and its record; false (and the state Failed) when the
  // link did not take them.
  bool SendCommand(uint32_t code, const uint8_t* record = nullptr, size_t length = 0);
  // Logs a line and ends the run. It is used after a refusing reply, when no further command is
  // sent.
  State FailLog(const std::string& text) {
    report_.AppendLog(text);
    return State::Failed;
  }
  // Collects a multi-byte report; true once it is complete.
  bool Collect(uint8_t reply, size_t size) {
    // Each Read state is entered with replyCount_ set to 0 by the action that chose it, so
    // collection starts at the front of replyBuffer_.
    replyBuffer_[replyCount_++] = reply;
    return replyCount_ == size;
  }
  State ShowErrorReport(const char* format);

  SerialLink& link_;
  PopulationReport& report_;
  PopulationProgress& progress_;
  const PopulationSetup& setup_;

  State state_ = State::AwaitSetupReply;
  ContentList list_;
  // The value that the Match::Expected rows compare the reply with: the BlockChecksum of the last
  // record or chunk sent.
  uint8_t expectedReply_ = 0;
  // Bytes of the current file still to send. It is set from the list's current file size when that
  // file's record is accepted.
  uint32_t bytesLeft_ = 0;
  bool lastChunkSent_ = false;
  // Bytes sent since the last progress unit.
  uint32_t bytesSinceUnit_ = 0;
  size_t replyCount_ = 0;
  std::array<uint8_t, FS_STATUS_REPORT_SIZE> replyBuffer_{};
  std::vector<uint8_t> chunk_ = std::vector<uint8_t>(FS_CHUNK_SIZE);
  // Opened once before the files and read on across all of them, so the files' bytes must lie in
  // the image in list order.
  platform::SharedReadFile image_;
};

// State × reply → action. The first row of the state whose match takes the
// reply wins, so a state's catch-all row comes last.
constexpr Transition kTransitions[] = {
    {State::AwaitSetupReply, Match::Any, 0, &Population::StartFormat},
    {State::AwaitFormat, Match::Byte, FS_Formatted, &Population::Formatted},
    {State::AwaitFormat, Match::Byte, FS_FormatError, &Population::FormatFailed},
    {State::AwaitFormat, Match::Any, 0, &Population::Ignore},
    {State::ReadFormatError, Match::Any, 0, &Population::CollectFormatError},
    {State::AwaitMount, Match::Byte, FS_Mounted, &Population::Mounted},
    {State::AwaitMount, Match::Any, 0, &Population::MountFailed},
    {State::AwaitChecksumAck, Match::Expected, 0, &Population::ChecksumAccepted},
    {State::AwaitChecksumAck, Match::Any, 0, &Population::ChecksumRefused},
    {State::AwaitTimeAck, Match::Expected, 0, &Population::TimeAccepted},
    {State::AwaitTimeAck, Match::Any, 0, &Population::TimeRefused},
    {State::AwaitDirectoryAck, Match::Expected, 0, &Population::DirectoryRecordAccepted},
    {State::AwaitDirectoryAck, Match::Any, 0, &Population::DirectoryRecordRefused},
    {State::AwaitDirectoryDone, Match::Byte, FS_DirectoryDone, &Population::DirectoryDone},
    {State::AwaitDirectoryDone, Match::Any, 0, &Population::DirectoryFailed},
    {State::AwaitVersionReply, Match::Byte, FS_VersionOK, &Population::VersionAccepted},
    {State::AwaitVersionReply, Match::Any, 0, &Population::VersionRefused},
    {State::AwaitReleaseReply, Match::Byte, FS_VersionOK, &Population::ReleaseAccepted},
    {State::AwaitReleaseReply, Match::Any, 0, &Population::ReleaseRefused},
    {State::AwaitFileRecordAck, Match::Expected, 0, &Population::FileRecordAccepted},
    {State::AwaitFileRecordAck, Match::Any, 0, &Population::FileRecordRefused},
    {State::AwaitChunkAck, Match::Expected, 0, &Population::ChunkAccepted},
    {State::AwaitChunkAck, Match::Any, 0, &Population::ChunkRefused},
    {State::AwaitFileDone, Match::Byte, FS_FileDone, &Population::FileDone},
    {State::AwaitFileDone, Match::Any, 0, &Population::FileFailed},
    {State::AwaitCompleteReply, Match::Byte, FS_CompleteOK, &Population::CompleteReported},
    {State::AwaitCompleteReply, Match::Byte, FS_CompleteOtherOK, &Population::CompleteReported},
    {State::AwaitCompleteReply, Match::Byte, FS_MountError, &Population::CompleteError},
    {State::AwaitCompleteReply, Match::Any, 0, &Population::Ignore},
    {State::ReadStatusReport, Match::Any, 0, &Population::CollectStatusReport},
    {State::ReadMountError, Match::Any, 0, &Population::CollectMountError},
    {State::AwaitStatusCheck, Match::Byte, FS_StatusOK, &Population::StatusChecked},
    {State::AwaitStatusCheck, Match::Any, 0, &Population::StatusFailed},
    {State::AwaitUnmount, Match::Byte, FS_Unmounted, &Population::Unmounted},
    {State::AwaitUnmount, Match::Any, 0, &Population::UnmountFailed},
};

bool Population::Run() {
  if (!CheckPopulationFiles(list_, setup_, report_)) return false;
  state_ = State::AwaitSetupReply;
  report_.SetProgressPosition(progress_.CurrentPercent());
  // The reply decides whether the setup arrived; kept as the phone's tools
  // have always done it.
  (void)SendHvzFormatSetting(link_);
  while (true) {
    uint8_t reply = 0;
    // A reply that does not arrive within FS_REPLY_TIMEOUT ends the run with false.
    if (LinkReceive(link_, &reply, 1, FS_REPLY_TIMEOUT) != RC_OK) return false;
    // Each action runs while state_ still holds the old state, so an action that returns state_
    // keeps waiting in the same state.
    state_ = Dispatch(reply);
    // No command is sent after a failure, so no reply is awaited: the
    // failure is reported at once.
    if (state_ == State::Failed) return false;
    if (state_ == State::Done) return true;
  }
}

// Rows are scanned in table order; a state's specific rows come before its Any row.
State Population::Dispatch(uint8_t reply) {
  for (const Transition& t : kTransitions) {
    if (t.state != state_) continue;
    const bool taken = t.match == Match::Any || (t.match == Match::Byte && reply == t.byte) ||
                       (t.match == Match::Expected && reply == expectedReply_);
    if (taken) return (this->*t.action)(reply);
  }
  return State::Failed;  // a state without rows: Failed or Done
}

// A command without a record sends only the frame. A record follows the frame with its own
// timeout.
bool Population::SendCommand(uint32_t code, const uint8_t* record, size_t length) {
  if (SendFsCommand(link_, code) != RC_OK) return false;
  if (length == 0) return true;
  return LinkSend(link_, record, length, FS_RECORD_TIMEOUT) == RC_OK;
}

// Keeps the state, so bytes other than the listed replies are passed over while the format or
// complete reply is awaited.
State Population::Ignore(uint8_t) {
  return state_;
}

State Population::StartFormat(uint8_t) {
  report_.AppendLog("     HVZ Format...\n");
  // The first reply, whatever its byte, starts the format.
  return SendCommand(FC_HvzFormat) ? State::AwaitFormat : State::Failed;
}

State Population::Formatted(uint8_t) {
  report_.AppendLog("     HVZ Format...OK\n");
  report_.AppendLog("     ** Mounting HVZ system... \n");
  report_.AppendLog("     ** Start Downloading HVZ file **\n");
  return SendCommand(FC_HvzMount) ? State::AwaitMount : State::Failed;
}

State Population::FormatFailed(uint8_t) {
  report_.AppendLog("     HVZ Format...FAIL\n");
  // A format failure is followed by an error report, which is collected from position 0.
  replyCount_ = 0;
  return State::ReadFormatError;
}

State Population::ShowErrorReport(const char* format) {
  // Byte 0 of the report is the function code and bytes 1 to 4 are the big-endian error code.
  const unsigned function = replyBuffer_[0];
  const unsigned error = GetBigEndian32(replyBuffer_.data() + 1);
  report_.ShowAppMessage(StrPrintf(format, function, error));
  return State::Failed;
}

State Population::CollectFormatError(uint8_t reply) {
  if (!Collect(reply, FS_ERROR_REPORT_SIZE)) return state_;
  return ShowErrorReport("\n     Format Error!\n Funccode(0x%x)->Errorcode (0x%x)\r\n");
}

State Population::Mounted(uint8_t) {
  // The checksum comes first, so that an image that cannot be read leaves
  // no command waiting for its record.
  const std::optional<uint32_t> checksum = ImageChecksum(setup_.imagePath);
  if (!checksum) {
    report_.ShowAppMessage("Fail to open bin file!");
    return State::Failed;
  }
  if (!SendCommand(FC_HvzImageChecksum)) return State::Failed;
  report_.AppendLog(StrPrintf("     Sending NAND CheckSum:%x\n ", *checksum));
  // Waits FS_CHECKSUM_RECORD_PAUSE_MS between the command and its record, with link_.cancel passed
  // to the pause.
  platform::Pause(FS_CHECKSUM_RECORD_PAUSE_MS, link_.cancel);
  const auto record = ChecksumRecord(*checksum);
  if (LinkSend(link_, record.data(), record.size(), FS_RECORD_TIMEOUT) != RC_OK) {
    return State::Failed;
  }
  // The phone answers the record with this value, which AwaitChecksumAck compares.
  expectedReply_ = BlockChecksum(record.data(), record.size());
  return State::AwaitChecksumAck;
}

State Population::MountFailed(uint8_t reply) {
  return FailLog(StrPrintf("     Mount Fail! (0x%X)\n", reply));
}

State Population::ChecksumAccepted(uint8_t) {
  // The phone's clock is set from setup_.localTime().
  const auto record = TimeRecord(setup_.localTime());
  if (!SendCommand(FC_HvzSetTime, record.data(), record.size())) return State::Failed;
  expectedReply_ = BlockChecksum(record.data(), record.size());
  return State::AwaitTimeAck;
}

State Population::ChecksumRefused(uint8_t reply) {
  return FailLog(StrPrintf("     Write nand checksum Error! (0x%X)\n", reply));
}

State Population::TimeAccepted(uint8_t) {
  report_.AppendLog("     HVZ time set OK!\r\n");
  // Starts the directory pass from the beginning of the list.
  list_.position = 0;
  return SendNextDirectory(true);
}

State Population::TimeRefused(uint8_t reply) {
  return FailLog(StrPrintf("\n     Write Set HVZTIME Error! (0x%X)\r\n", reply));
}

State Population::SendNextDirectory(bool first) {
  const EntryResult next = NextDirectoryEntry(list_, report_);
  if (next.status == EntryStatus::Entry) {
    report_.AppendLog("     Cr.dir \"" + LoggedName(next.entry) + "\"... \n");
    const std::vector<uint8_t> record = DirectoryRecord(next.entry);
    if (!SendCommand(FC_HvzCreateDir, record.data(), record.size())) return State::Failed;
    expectedReply_ = BlockChecksum(record.data(), record.size());
    return State::AwaitDirectoryAck;
  }
  // A list without any directory gets no further command: nothing to wait for.
  if (next.status != EntryStatus::None || first) return State::Failed;

  // The image is opened before the version command, so a missing image stops the run before the
  // phone waits for any file data.
  if (!image_.Open(setup_.imagePath)) {
    report_.ShowAppMessage(WithPath("Fail to open %s", setup_.imagePath));
    return State::Failed;
  }
  report_.AppendLog("     Writing a HVZ Version...\n ");
  if (!SendCommand(FC_HvzVersion, list_.version.data(), list_.version.size())) {
    return State::Failed;
  }
  return State::AwaitVersionReply;
}

State Population::DirectoryRecordAccepted(uint8_t) {
  // This ack only confirms the record; the directory itself is confirmed by a second reply,
  // FS_DirectoryDone.
  return State::AwaitDirectoryDone;
}

State Population::DirectoryRecordRefused(uint8_t) {
  return FailLog("Fail! (in sending name)\r\n");
}

State Population::DirectoryDone(uint8_t) {
  return SendNextDirectory(false);
}

State Population::DirectoryFailed(uint8_t reply) {
  return FailLog(StrPrintf("Fail! (0x%X)\r\n", reply));
}

State Population::VersionAccepted(uint8_t) {
  // In both cases the phone answers with FS_VersionOK or another byte, so both go to
  // AwaitReleaseReply.
  const bool sent = list_.hasReleaseVersion
                        ? SendCommand(FC_HvzReleaseVersion, list_.releaseVersion.data(),
                                      list_.releaseVersion.size())
                        : SendCommand(FC_HvzNoReleaseVersion);
  return sent ? State::AwaitReleaseReply : State::Failed;
}

// The two version texts look swapped; they are what the phone's operators
// know from the field.
State Population::VersionRefused(uint8_t reply) {
  return FailLog(StrPrintf("     Release Version Fail! (0x%X)\r\n", reply));
}

State Population::ReleaseAccepted(uint8_t) {
  // The directory pass left the list at its end, so the file pass starts again from the beginning.
  list_.position = 0;
  return SendNextFile(true);
}

State Population::ReleaseRefused(uint8_t reply) {
  return FailLog(StrPrintf("     Project Version Fail! (0x%X)\r\n", reply));
}

State Population::SendNextFile(bool first) {
  const EntryResult next = NextFileEntry(list_, report_);
  if (next.status == EntryStatus::Entry) {
    report_.AppendLog(StrPrintf("     Wrt.file \"%s\" (%d bytes)... ",
                                LoggedName(next.entry).c_str(), next.entry.size));
    const std::vector<uint8_t> record = FileRecord(next.entry);
    if (!SendCommand(FC_HvzCreateFile, record.data(), record.size())) return State::Failed;
    expectedReply_ = BlockChecksum(record.data(), record.size());
    return State::AwaitFileRecordAck;
  }
  // A list without any file gets no further command: nothing to wait for.
  if (next.status != EntryStatus::None || first) return State::Failed;

  // After the last file, the image is closed and progress is set to 100 before the complete
  // command.
  image_.Close();
  progress_.AllFilesDone();
  report_.SetProgressPosition(100);
  report_.AppendLog("     Complete nand!\r\n");
  return SendCommand(FC_HvzComplete) ? State::AwaitCompleteReply : State::Failed;
}

State Population::SendFileChunk() {
  expectedReply_ = 0;
  // Every chunk, even an empty one, is announced by an FC_HvzFileData frame.
  if (SendFsCommand(link_, FC_HvzFileData) != RC_OK) return State::Failed;
  const uint32_t n =
      bytesLeft_ >= FS_CHUNK_SIZE ? static_cast<uint32_t>(FS_CHUNK_SIZE) : bytesLeft_;
  bytesLeft_ -= n;
  // Example with a file of exactly FS_CHUNK_SIZE bytes: the first call sends a full chunk and
  // waits for its ack; the second call finds n = 0, sends only the frame, and FS_FileDone is
  // awaited. A file of 0 bytes goes straight to that empty frame.
  if (n == 0) {
    lastChunkSent_ = true;
    return State::AwaitFileDone;
  }
  // An image that changed since its check would put other bytes on the
  // wire than the phone was told: stop instead.
  if (!image_.ReadExactly(chunk_.data(), n)) {
    report_.ShowAppMessage(WithPath("Fail to read %s", setup_.imagePath));
    return State::Failed;
  }
  if (LinkSend(link_, chunk_.data(), n, FS_RECORD_TIMEOUT) != RC_OK) return State::Failed;
  // A short chunk is the last one; its answer is FS_FileDone rather than a byte-sum ack.
  if (n < FS_CHUNK_SIZE) lastChunkSent_ = true;

  // Bytes beyond a unit are not carried over.
  bytesSinceUnit_ += n;
  if (bytesSinceUnit_ >= FS_BYTES_PER_UNIT) {
    report_.SetProgressPosition(progress_.UnitDone());
    bytesSinceUnit_ = 0;
  }
  expectedReply_ = BlockChecksum(chunk_.data(), n);
  return lastChunkSent_ ? State::AwaitFileDone : State::AwaitChunkAck;
}

State Population::FileRecordAccepted(uint8_t) {
  // The size is narrowed to 32 bits, as it is in the file record.
  bytesLeft_ = static_cast<uint32_t>(list_.currentFileSize);
  lastChunkSent_ = false;
  return SendFileChunk();
}

State Population::FileRecordRefused(uint8_t reply) {
  // Logs both the reply and the value that was expected.
  return FailLog(StrPrintf("Fail!(%x:%x) (in sending name and size)\r\n", reply, expectedReply_));
}

State Population::ChunkAccepted(uint8_t) {
  return SendFileChunk();
}

State Population::ChunkRefused(uint8_t reply) {
  return FailLog(StrPrintf("     checksum mismatched!(%x) \r\n", reply));
}

State Population::FileDone(uint8_t) {
  report_.AppendLog("OK!\n");
  return SendNextFile(false);
}

State Population::FileFailed(uint8_t reply) {
  return FailLog(StrPrintf("Writing error(0x%X)\r\n", reply));
}

State Population::CompleteReported(uint8_t) {
  // The complete reply is followed by a status report, which is collected from position 0.
  replyCount_ = 0;
  return State::ReadStatusReport;
}

State Population::CompleteError(uint8_t) {
  replyCount_ = 0;
  return State::ReadMountError;
}

State Population::CollectStatusReport(uint8_t reply) {
  // The status check is sent once all FS_STATUS_REPORT_SIZE bytes have arrived; the collected
  // bytes are not read afterwards.
  if (!Collect(reply, FS_STATUS_REPORT_SIZE)) return state_;
  return SendCommand(FC_HvzStatusCheck) ? State::AwaitStatusCheck : State::Failed;
}

State Population::CollectMountError(uint8_t reply) {
  if (!Collect(reply, FS_ERROR_REPORT_SIZE)) return state_;
  return ShowErrorReport("\n     Init,mount Error!\n Funccode(0x%x)->Errorcode (0x%x)\r\n");
}

State Population::StatusChecked(uint8_t) {
  report_.AppendLog("     Unmounting HVZ!");
  return SendCommand(FC_HvzUnmount) ? State::AwaitUnmount : State::Failed;
}

State Population::StatusFailed(uint8_t) {
  return FailLog("     Writing NAND Fail! \r\n");
}

State Population::Unmounted(uint8_t) {
  return State::Done;
}

State Population::UnmountFailed(uint8_t reply) {
  return FailLog(StrPrintf("     Unmounting Error!(0x%0X)\n", reply));
}

// Walks every entry as the population will: a name that does not fit has
// logged its line; a list without a directory or without a file would leave
// the phone waiting for a command that never comes.
bool EntriesFit(ContentList& list, PopulationReport& report) {
  // Runs two passes, directories then files, each from the start of the list. A None result ends a
  // pass, and any other status that is not an entry fails the check at once.
  const struct {
    EntryResult (*next)(ContentList&, PopulationReport&);
    const char* none;
  } passes[] = {{NextDirectoryEntry, "Content list: no DIR_NAME entry"},
                {NextFileEntry, "Content list: no FILE_NAME entry"}};
  for (const auto& pass : passes) {
    list.position = 0;
    size_t entries = 0;
    for (;;) {
      const EntryResult next = pass.next(list, report);
      if (next.status == EntryStatus::None) break;
      if (next.status != EntryStatus::Entry) return false;
      ++entries;
    }
    if (entries == 0) {
      report.ShowAppMessage(pass.none);
      return false;
    }
  }
  // Leaves the list at its start with no current file, the state Run expects.
  list.position = 0;
  list.currentFileSize = 0;
  return true;
}

}  // namespace

// The code page is checked and set on the list before LoadContentList, so the list is read in it.
// Run calls this function too, so the check made before sending and the population apply the same
// tests.
bool CheckPopulationFiles(ContentList& list, const PopulationSetup& setup,
                          PopulationReport& report) {
  if (!platform::IsKnownCodePage(setup.codePage)) {
    report.ShowAppMessage("Unknown code page " + setup.codePage);
    return false;
  }
  list.codePage = setup.codePage;
  return LoadContentList(list, setup.imagePath, setup.contentListPath, report) &&
         EntriesFit(list, report);
}

bool PopulateFileSystem(SerialLink& link, PopulationReport& report, PopulationProgress& progress,
                        const PopulationSetup& setup) {
  // The Population lives only for this call and holds references to link, report, progress and
  // setup.
  return Population(link, report, progress, setup).Run();
}

}  // namespace qnv
