#include "fscontent/content_list.h"

#include <cstdio>
#include <limits>

#include "platform/shared_read_file.h"
#include "platform/text_format.h"

namespace qnv {
namespace {

constexpr size_t MAX_RAW_NAME = NAME_BUFFER_SIZE - 1;

// 1-based line of a byte offset (lines counted by their LF).
int LineOf(std::string_view text, size_t offset) {
  int line = 1;
  for (size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') ++line;
  }
  return line;
}

// End of the value that starts at `from`: the offset of the next CR, none
// when the text ends first.
std::optional<size_t> ValueEnd(std::string_view text, size_t from) {
  const size_t cr = text.find('\r', from);
  if (cr == std::string_view::npos) return std::nullopt;
  return cr;
}

// A size value as written: an optional '-' and at least one digit, nothing
// else. The number itself is not limited here.
bool IsNumberText(std::string_view value) {
  if (!value.empty() && value[0] == '-') value.remove_prefix(1);
  if (value.empty()) return false;
  for (char c : value) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// A decimal size: leading blanks and a sign accepted; none unless it is a
// number from 0 to 2^31 - 1.
std::optional<int32_t> ParseSize(std::string_view value) {
  size_t i = 0;
  while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
  bool negative = false;
  if (i < value.size() && (value[i] == '-' || value[i] == '+')) negative = value[i++] == '-';
  int64_t number = 0;
  size_t digits = 0;
  for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i, ++digits) {
    number = number * 10 + (value[i] - '0');
    if (number > std::numeric_limits<int32_t>::max()) return std::nullopt;
  }
  if (digits == 0 || (negative && number != 0)) return std::nullopt;
  return static_cast<int32_t>(number);
}

std::string KeywordName(std::string_view keyword) {
  return std::string(keyword.substr(0, keyword.find(' ')));
}

// The whole list; false when it cannot be read or is longer than any
// content list can be.
bool ReadListText(const std::string& path, std::string& text) {
  text.clear();
  platform::SharedReadFile file;
  if (!file.Open(path)) return false;
  const uint64_t size = file.Size();
  if (size > CONTENT_LIST_LIMIT) return false;
  text.assign(static_cast<size_t>(size), '\0');
  if (!file.ReadExactly(reinterpret_cast<uint8_t*>(text.data()), text.size())) {
    text.clear();
    return false;
  }
  return true;
}

// The sum of every size value in the text; none when a value is negative,
// over 2^31 - 1, or the sum leaves 32 bits.
std::optional<uint32_t> SumOfSizes(std::string_view text) {
  uint64_t sum = 0;
  uint32_t offset = 0;
  while (offset < text.size()) {
    const auto at = FindKeyword(KW_FILE_SIZE, text, offset);
    if (!at) break;
    size_t i = *at + KW_FILE_SIZE.size();
    if (i < text.size() && text[i] == '-') return std::nullopt;
    int64_t number = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      number = number * 10 + (text[i] - '0');
      if (number > std::numeric_limits<int32_t>::max()) return std::nullopt;
    }
    sum += static_cast<uint64_t>(number);
    if (sum > std::numeric_limits<uint32_t>::max()) return std::nullopt;
    offset = static_cast<uint32_t>(i);
  }
  return static_cast<uint32_t>(sum);
}

// Takes the value after a keyword that starts at list.position - keyword:
// copies up to the CR and leaves position on it.
std::string TakeValue(ContentList& list) {
  const std::string_view text(list.text);
  const size_t end = ValueEnd(text, list.position).value_or(text.size());
  std::string value(text.substr(list.position, end - list.position));
  list.position = static_cast<uint32_t>(end);
  return value;
}

}  // namespace

std::optional<uint32_t> FindKeyword(std::string_view keyword, std::string_view text,
                                    uint32_t start) {
  if (start >= text.size()) return std::nullopt;
  const size_t at = text.find(keyword, start);
  if (at == std::string_view::npos) return std::nullopt;
  return static_cast<uint32_t>(at);
}

size_t MultibyteToUTF8(std::string_view name, std::string_view codePage,
                       std::array<char, NAME_BUFFER_SIZE>& out) {
  out.fill('\0');
  if (name.size() > NAME_BUFFER_SIZE) return 0;
  const std::optional<std::string> utf8 = platform::CodePageToUtf8(name, codePage);
  if (!utf8 || utf8->size() + 1 > out.size()) return 0;
  utf8->copy(out.data(), utf8->size());
  return utf8->size() + 1;
}

std::string LogName(std::string_view raw, std::string_view codePage) {
  if (auto utf8 = platform::CodePageToUtf8(raw, codePage)) return *utf8;
  std::string shown(raw);
  for (char& c : shown) {
    if (static_cast<unsigned char>(c) >= 0x80) c = '?';
  }
  return shown;
}

std::optional<std::string> FindFormProblem(std::string_view text) {
  if (const size_t nul = text.find('\0'); nul != std::string_view::npos) {
    return StrPrintf("Content list: NUL byte in line %d", LineOf(text, nul));
  }
  // Each pass reads the text as its reader does; the problem that stands
  // first in the text is the one reported.
  size_t firstAt = text.size() + 1;
  std::string first;
  auto note = [&](size_t at, std::string message) {
    if (at < firstAt) {
      firstAt = at;
      first = std::move(message);
    }
  };
  auto unterminated = [&](std::string_view keyword, size_t at) {
    note(at, StrPrintf("Content list: %s value not ended by CR LF in line %d",
                       KeywordName(keyword).c_str(), LineOf(text, at)));
  };

  // Every size keyword, as the size check reads them.
  for (uint32_t offset = 0;;) {
    const auto at = FindKeyword(KW_FILE_SIZE, text, offset);
    if (!at) break;
    const size_t from = *at + KW_FILE_SIZE.size();
    const auto end = ValueEnd(text, from);
    if (!end) {
      unterminated(KW_FILE_SIZE, *at);
      break;
    }
    if (!IsNumberText(text.substr(from, *end - from))) {
      note(*at,
           StrPrintf("Content list: FILE_SIZE without a number in line %d", LineOf(text, *at)));
      break;
    }
    offset = static_cast<uint32_t>(*end);
  }
  // The directory pass, as NextDirectoryEntry reads it.
  for (uint32_t offset = 0;;) {
    const auto at = FindKeyword(KW_DIR_NAME, text, offset);
    if (!at) break;
    const auto end = ValueEnd(text, *at + KW_DIR_NAME.size());
    if (!end) {
      unterminated(KW_DIR_NAME, *at);
      break;
    }
    offset = static_cast<uint32_t>(*end);
  }
  // The file pass, as NextFileEntry reads it.
  for (uint32_t offset = 0;;) {
    const auto at = FindKeyword(KW_FILE_NAME, text, offset);
    if (!at) break;
    const auto end = ValueEnd(text, *at + KW_FILE_NAME.size());
    if (!end) {
      unterminated(KW_FILE_NAME, *at);
      break;
    }
    const auto sizeAt = FindKeyword(KW_FILE_SIZE, text, static_cast<uint32_t>(*end));
    if (!sizeAt) {
      note(*at,
           StrPrintf("Content list: FILE_NAME without FILE_SIZE in line %d", LineOf(text, *at)));
      break;
    }
    const auto sizeEnd = ValueEnd(text, *sizeAt + KW_FILE_SIZE.size());
    if (!sizeEnd) break;  // reported by the size pass
    offset = static_cast<uint32_t>(*sizeEnd);
  }
  // The fixed-width versions must lie inside the text.
  const struct {
    std::string_view keyword;
    size_t width;
  } versions[] = {{KW_VERSION, VERSION_SIZE}, {KW_RELEASE_VERSION, RELEASE_VERSION_SIZE}};
  for (const auto& v : versions) {
    const auto at = FindKeyword(v.keyword, text, 0);
    if (at && *at + v.keyword.size() + v.width > text.size()) {
      note(*at,
           StrPrintf("Content list: %s with fewer than %d characters in line %d",
                     KeywordName(v.keyword).c_str(), static_cast<int>(v.width), LineOf(text, *at)));
    }
  }
  if (first.empty()) return std::nullopt;
  return first;
}

bool LoadContentList(ContentList& list, const std::string& imagePath, const std::string& listPath,
                     PopulationReport& report) {
  uint64_t imageSize = 0;
  {
    platform::SharedReadFile image;
    if (!image.Open(imagePath)) {
      report.ShowAppMessage(WithPath("Fail to open %s", imagePath));
      return false;
    }
    imageSize = image.Size();
  }
  if (!ReadListText(listPath, list.text)) {
    report.ShowAppMessage(WithPath("Fail to open %s", listPath));
    return false;
  }
  list.length = static_cast<uint32_t>(list.text.size());
  list.position = 0;
  list.currentFileSize = 0;

  if (const auto problem = FindFormProblem(list.text)) {
    list.text.clear();
    report.ShowAppMessage(*problem);
    return false;
  }
  // A negative or too large size, a sum beyond 32 bits and an image beyond
  // 32 bits can never match.
  const std::optional<uint32_t> sum = SumOfSizes(list.text);
  if (!sum || imageSize > std::numeric_limits<uint32_t>::max() || *sum != imageSize) {
    list.text.clear();
    report.ShowAppMessage("HVZ file size mismatched!!!");
    return false;
  }
  list.imageSize = static_cast<uint32_t>(imageSize);

  const auto versionAt = FindKeyword(KW_VERSION, list.text, 0);
  if (!versionAt) {
    list.text.clear();
    report.ShowAppMessage("HVZVERSION not found in cfg file");
    return false;
  }
  list.text.copy(reinterpret_cast<char*>(list.version.data()), VERSION_SIZE,
                 *versionAt + KW_VERSION.size());
  const auto releaseAt = FindKeyword(KW_RELEASE_VERSION, list.text, 0);
  list.hasReleaseVersion = releaseAt.has_value();
  if (releaseAt) {
    list.text.copy(reinterpret_cast<char*>(list.releaseVersion.data()), RELEASE_VERSION_SIZE,
                   *releaseAt + KW_RELEASE_VERSION.size());
  }
  return true;
}

namespace {

// The next `keyword` entry's name, converted to UTF-8 of at most
// `maxLength` bytes. No entry: status None, and the list starts over. A name
// that does not convert or is too long logs "<what> name is too long".
EntryResult NextNamedEntry(ContentList& list, PopulationReport& report, std::string_view keyword,
                           size_t maxLength, const char* what) {
  const auto at = FindKeyword(keyword, list.text, list.position);
  if (!at) {
    list.position = 0;
    return {};
  }
  list.position = *at + static_cast<uint32_t>(keyword.size());
  EntryResult result;
  result.entry.rawName = TakeValue(list);
  std::array<char, NAME_BUFFER_SIZE> utf8{};
  const size_t length = result.entry.rawName.size() > MAX_RAW_NAME
                            ? 0
                            : MultibyteToUTF8(result.entry.rawName, list.codePage, utf8);
  if (length == 0 || length > maxLength) {
    report.AppendLog(std::string("     ") + what + " name is too long\"" +
                     LogName(result.entry.rawName, list.codePage) + "\"... ");
    result.status = EntryStatus::TooLong;
    return result;
  }
  result.entry.utf8Name.assign(utf8.data(), length);
  result.status = EntryStatus::Entry;
  return result;
}

}  // namespace

EntryResult NextDirectoryEntry(ContentList& list, PopulationReport& report) {
  return NextNamedEntry(list, report, KW_DIR_NAME, MAX_DIRECTORY_NAME_LENGTH, "Directory");
}

EntryResult NextFileEntry(ContentList& list, PopulationReport& report) {
  // A file name is limited only by the name buffer.
  EntryResult result = NextNamedEntry(list, report, KW_FILE_NAME, NAME_BUFFER_SIZE, "File");
  if (result.status != EntryStatus::Entry) return result;

  const auto sizeAt = FindKeyword(KW_FILE_SIZE, list.text, list.position);
  if (!sizeAt) {
    result.status = EntryStatus::Invalid;
    return result;
  }
  list.position = *sizeAt + static_cast<uint32_t>(KW_FILE_SIZE.size());
  const std::optional<int32_t> size = ParseSize(TakeValue(list));
  if (!size) {
    result.status = EntryStatus::Invalid;
    return result;
  }
  list.currentFileSize = *size;
  result.entry.size = *size;
  result.status = EntryStatus::Entry;
  return result;
}

}  // namespace qnv
