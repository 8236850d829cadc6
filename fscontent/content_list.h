#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fscontent/population_report.h"
#include "platform/code_page.h"

namespace qnv {

// The content list that accompanies a file-system image (".hvz" beside
// ".cfg"): a byte text in the writer's Windows code page, read by searching
// for five keywords. Each keyword includes its blanks and colon.
inline constexpr std::string_view KW_VERSION = "HVZVERSION : ";
inline constexpr std::string_view KW_RELEASE_VERSION = "HVZRELEASEVERSION : ";
inline constexpr std::string_view KW_DIR_NAME = "DIR_NAME : ";
inline constexpr std::string_view KW_FILE_NAME = "FILE_NAME : ";
inline constexpr std::string_view KW_FILE_SIZE = "FILE_SIZE : ";

constexpr size_t VERSION_SIZE = 16;
constexpr size_t RELEASE_VERSION_SIZE = 12;
// Room of the name buffers, terminating NUL included: at most 499 bytes of
// raw name, and at most 499 bytes of UTF-8 name.
constexpr size_t NAME_BUFFER_SIZE = 500;
// A directory name is at most 61 UTF-8 bytes: 62 with its NUL.
constexpr size_t MAX_DIRECTORY_NAME_LENGTH = 62;

// Longest content list that is read. The file system it describes fits the
// 14 MiB area of the phone's flash (0xE00000 bytes of 2 KiB pages: 7168
// pages), every directory and file takes at least one page there, and one
// entry is at most 538 bytes of list (its keywords, a 499-byte name, a size
// of ten digits and the line ends): a list the phone can take stays under
// 4 MiB. The bound is four times that; a longer file is not a content list
// and is never read into memory.
constexpr uint64_t CONTENT_LIST_LIMIT = 16 * 1024 * 1024;

// The content list in memory while one population runs.
struct ContentList {
  std::string text;  // the whole file; c_str() gives the NUL after the last byte
  uint32_t length = 0;
  uint32_t imageSize = 0;
  std::array<uint8_t, VERSION_SIZE> version{};
  std::array<uint8_t, RELEASE_VERSION_SIZE> releaseVersion{};
  bool hasReleaseVersion = false;
  // Where the next entry search starts; shared by the directory and the file
  // pass, each of which starts at 0 and ends back at 0.
  uint32_t position = 0;
  int32_t currentFileSize = 0;
  // Code page of the names in the text.
  std::string codePage = platform::kDefaultCodePage;
};

// One directory or file entry.
struct ListEntry {
  std::string rawName;   // as written in the list, for the log
  std::string utf8Name;  // as the phone gets it, terminating NUL included
  int32_t size = 0;      // files only
  // Length on the wire: UTF-8 bytes including the NUL.
  uint16_t Utf8Length() const { return static_cast<uint16_t>(utf8Name.size()); }
};

enum class EntryStatus {
  None,     // no further entry; position is back at 0
  TooLong,  // name too long or not convertible; already logged
  Invalid,  // a file entry without a usable size (LoadContentList refuses such lists)
  Entry,
};

struct EntryResult {
  EntryStatus status = EntryStatus::None;
  ListEntry entry;
};

// Offset of the first `keyword` at or after `start`; none past the text.
std::optional<uint32_t> FindKeyword(std::string_view keyword, std::string_view text,
                                    uint32_t start);

// Converts a name from `codePage` to UTF-8 into `out` (NUL-terminated) and
// gives the bytes written including the NUL; 0 when the name is over 500
// bytes, does not convert, or its UTF-8 form does not fit the 500 bytes.
size_t MultibyteToUTF8(std::string_view name, std::string_view codePage,
                       std::array<char, NAME_BUFFER_SIZE>& out);

// A name as the log shows it: the list's name in UTF-8, or the raw bytes
// with '?' for every byte beyond ASCII when it does not convert.
std::string LogName(std::string_view raw, std::string_view codePage);

// The first problem in the form of a list that the reader cannot take,
// checked before anything is sent to the phone: a NUL byte, a value that
// reaches the end of the text without a CR, a version keyword with fewer
// than 16 (12) bytes after it, a file name without a size after it, a size
// value that is not a number (an optional '-' and digits, nothing else). The
// text names the first problem in the text and its line; none when the form
// is sound.
std::optional<std::string> FindFormProblem(std::string_view text);

// Reads the list at `listPath`, checks it against the image at `imagePath`
// and takes the versions. On failure it has shown its message box and gives
// false; a list that cannot be read (missing, not a regular file, longer
// than CONTENT_LIST_LIMIT) is "Fail to open" with its path. Both files are
// opened so that nobody may write them meanwhile.
bool LoadContentList(ContentList& list, const std::string& imagePath, const std::string& listPath,
                     PopulationReport& report);

// The next directory or file entry from list.position. TooLong has logged
// its line.
EntryResult NextDirectoryEntry(ContentList& list, PopulationReport& report);
EntryResult NextFileEntry(ContentList& list, PopulationReport& report);

}  // namespace qnv
