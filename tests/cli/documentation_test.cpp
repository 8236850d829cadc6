// The man page, the bash completion, the usage text and the command-line page
// against the command line's table: the same options, operations, item words
// and dump presets. And the README's links and its pages' links lead somewhere.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "dump/address_rules.h"
#include "platform/text_format.h"

namespace qnv::cli {
namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// ---- The man page, read as far as its option and operation lines go.

void Replace(std::string* text, const std::string& from, const std::string& to) {
  for (size_t at = text->find(from); at != std::string::npos;
       at = text->find(from, at + to.size())) {
    text->replace(at, from.size(), to);
  }
}

// The text a line shows: the font macros' arguments (quoted or not) joined as
// the macro joins them, font escapes dropped.
std::string Rendered(const std::string& line) {
  std::string text = line;
  if (!line.empty() && line[0] == '.') {
    const size_t space = line.find(' ');
    const std::string macro = line.substr(0, space);
    const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
    std::vector<std::string> args;
    for (size_t i = 0; i < rest.size();) {
      if (rest[i] == ' ') {
        ++i;
      } else if (rest[i] == '"') {
        const size_t end = rest.find('"', i + 1);
        args.push_back(rest.substr(i + 1, end - i - 1));
        i = end == std::string::npos ? rest.size() : end + 1;
      } else {
        const size_t end = std::min(rest.find(' ', i), rest.size());
        args.push_back(rest.substr(i, end - i));
        i = end;
      }
    }
    const bool alternating = macro.size() == 3;  // .BR .BI .IR ...
    text.clear();
    for (const std::string& arg : args) text += (alternating || text.empty() ? "" : " ") + arg;
  }
  for (const char* font : {"\\fB", "\\fI", "\\fR", "\\fP"}) Replace(&text, font, "");
  Replace(&text, "\\-", "-");
  Replace(&text, "\\e", "\\");
  return text;
}

struct ManEntry {
  std::string head;  // the line after .TP, as shown
  std::vector<std::string> body;
};

// The .TP entries of the sections named.
std::vector<ManEntry> ManEntries(const std::string& page, const std::set<std::string>& sections) {
  std::vector<ManEntry> entries;
  std::istringstream in(page);
  bool inSection = false;
  bool headNext = false;
  bool inEntry = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(".SH ", 0) == 0) {
      inSection = sections.count(line.substr(4)) > 0;
      inEntry = false;
    } else if (!inSection) {
      continue;
    } else if (line == ".TP") {
      headNext = true;
    } else if (line == ".PP") {
      inEntry = false;
    } else if (headNext) {
      entries.push_back({Rendered(line), {}});
      headNext = false;
      inEntry = true;
    } else if (inEntry) {
      entries.back().body.push_back(line);
    }
  }
  return entries;
}

const ManEntry* FindEntry(const std::vector<ManEntry>& entries, const std::string& head) {
  for (const ManEntry& entry : entries) {
    if (entry.head == head) return &entry;
  }
  return nullptr;
}

// The words an entry's text sets in bold, one to a line: "imgset", "nor@ADDR".
std::vector<std::string> BoldWords(const ManEntry& entry) {
  std::vector<std::string> words;
  for (const std::string& line : entry.body) {
    if (line.rfind(".B ", 0) != 0 && line.rfind(".BR ", 0) != 0 && line.rfind(".BI ", 0) != 0) {
      continue;
    }
    std::string word = Rendered(line);
    while (!word.empty() && std::string(",.;").find(word.back()) != std::string::npos) {
      word.pop_back();
    }
    words.push_back(word);
  }
  return words;
}

std::string PlainBody(const ManEntry& entry) {
  std::string text;
  for (const std::string& line : entry.body) text += (text.empty() ? "" : " ") + Rendered(line);
  return text;
}

// ---- What the table says.

// The option heads as the usage text shows them: rows that share a text
// joined with " / ".
std::vector<std::string> OptionHeads() {
  std::vector<std::string> heads;
  std::string shared;
  for (const OptionRow& row : OptionRows()) {
    shared += OptionHead(row);
    if (row.help.empty()) {
      shared += " / ";
    } else {
      heads.push_back(shared);
      shared.clear();
    }
  }
  return heads;
}

std::vector<std::string> OperationHeads() {
  std::vector<std::string> heads;
  for (const OperationRow& row : OperationRows()) heads.push_back(OperationHead(row));
  return heads;
}

std::vector<std::string> Presets(DumpKind kind) {
  std::vector<std::string> words;
  for (const DumpPreset& preset : DumpPresets(kind)) {
    if (preset.visible) words.emplace_back(preset.commandWord);
  }
  return words;
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string word; std::getline(in, word, separator);) {
    if (!word.empty()) words.push_back(word);
  }
  return words;
}

const fs::path kPackaging = QNV_PACKAGING_DIR;

TEST(CliManPage, ShowsEveryOptionAndOperationOfTheTable) {
  const std::string page = ReadText(kPackaging / "man" / "qnvdl-cli.1");
  ASSERT_FALSE(page.empty());

  std::vector<std::string> options;
  for (const ManEntry& entry : ManEntries(page, {"OPTIONS"})) options.push_back(entry.head);
  EXPECT_EQ(options, OptionHeads());

  const std::vector<ManEntry> operations = ManEntries(page, {"OPERATIONS", "COMMANDS"});
  std::vector<std::string> heads;
  for (const ManEntry& entry : operations) heads.push_back(entry.head);
  EXPECT_EQ(heads, OperationHeads());

  // The item words of download and info, and the dump presets.
  const ManEntry* download = FindEntry(operations, "download ITEM=FILE");
  ASSERT_NE(download, nullptr);
  EXPECT_EQ(BoldWords(*download), ItemWords(true));
  const ManEntry* info = FindEntry(operations, "info ITEM=FILE");
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(BoldWords(*info), ItemWords(false));
  const ManEntry* presets = FindEntry(operations, "dump nor|nand PRESET FILE");
  ASSERT_NE(presets, nullptr);
  std::vector<std::string> allPresets = Presets(DumpKind::Nor);
  for (const std::string& word : Presets(DumpKind::Nand)) allPresets.push_back(word);
  EXPECT_EQ(BoldWords(*presets), allPresets);

  // Which operations need a start, as the parser decides it.
  const ManEntry* start = FindEntry(operations, OperationHead(OperationRows().front()));
  ASSERT_NE(start, nullptr);
  EXPECT_NE(FoldCase(PlainBody(*start)).find(StartRule()), std::string::npos)
      << PlainBody(*start) << "\nshould say: " << StartRule();
}

TEST(CliUsage, ShowsEveryRowItemWordAndPreset) {
  // Every item of the table has its line.
  ASSERT_EQ(CliItems().size(), DownloadItems().size());
  for (size_t i = 0; i < CliItems().size(); ++i) {
    EXPECT_EQ(CliItems()[i].key, DownloadItems()[i].key) << i;
  }
  const std::string usage = UsageText();
  // A head starts a line and ends at its text, on the same line or the next.
  auto shows = [&usage](const std::string& head) {
    return usage.find("\n  " + head + " ") != std::string::npos ||
           usage.find("\n  " + head + "\n") != std::string::npos;
  };
  for (const std::string& head : OptionHeads()) EXPECT_TRUE(shows(head)) << head;
  for (const std::string& head : OperationHeads()) EXPECT_TRUE(shows(head)) << head;
  for (bool forDownload : {true, false}) {
    for (const std::string& word : ItemWords(forDownload)) {
      EXPECT_NE(usage.find(word), std::string::npos) << word;
    }
  }
  for (DumpKind kind : {DumpKind::Nor, DumpKind::Nand}) {
    for (const std::string& word : Presets(kind)) {
      EXPECT_NE(usage.find(word), std::string::npos) << word;
    }
  }
  EXPECT_NE(usage.find(StartRule()), std::string::npos);
}

// ---- The command-line page and the README's pages.

const fs::path kSource = QNV_SOURCE_DIR;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool IsFence(const std::string& line) {
  return line.rfind("```", 0) == 0;
}

// The lines under `heading` ("## Options") up to the next heading of its
// level or above, leaving out fenced code.
std::vector<std::string> SectionLines(const std::vector<std::string>& page,
                                      const std::string& heading) {
  const size_t level = heading.find(' ');
  std::vector<std::string> lines;
  bool inSection = false;
  bool fenced = false;
  for (const std::string& line : page) {
    if (IsFence(line)) fenced = !fenced;
    if (fenced) continue;
    const size_t hashes = line.find_first_not_of('#');
    if (hashes != std::string::npos && hashes > 0 && hashes <= level && line[hashes] == ' ') {
      inSection = line == heading;
      continue;
    }
    if (inSection) lines.push_back(line);
  }
  return lines;
}

// The code span that opens each row of a Markdown table ("| `--log FILE` |"),
// with "\|" read as "|".
std::vector<std::string> FirstCodeCells(const std::vector<std::string>& lines) {
  std::vector<std::string> cells;
  for (const std::string& line : lines) {
    if (line.rfind("| `", 0) != 0) continue;
    std::string cell = line.substr(3, line.find("` |", 3) - 3);
    Replace(&cell, "\\|", "|");
    cells.push_back(cell);
  }
  return cells;
}

// Every "--name" in the lines.
std::set<std::string> LongOptionsIn(const std::vector<std::string>& lines) {
  static const std::regex kOption("(^|[^-\\w])(--[a-z][a-z0-9-]*)");
  std::set<std::string> names;
  for (const std::string& line : lines) {
    for (std::sregex_iterator it(line.begin(), line.end(), kOption), end; it != end; ++it) {
      names.insert((*it)[2]);
    }
  }
  return names;
}

TEST(CliReferencePage, ListsEveryOptionOfTheTableAndNoOther) {
  const std::vector<std::string> page = Lines(ReadText(kSource / "docs" / "command-line.md"));
  ASSERT_FALSE(page.empty());

  // The options list: one row per row of the table, in its order.
  const std::vector<std::string> section = SectionLines(page, "## Options");
  ASSERT_FALSE(section.empty());
  EXPECT_EQ(FirstCodeCells(section), OptionHeads());
  std::set<std::string> tableNames;
  for (const OptionRow& row : OptionRows()) tableNames.insert(row.names.begin(), row.names.end());
  for (const std::string& name : LongOptionsIn(section)) {
    EXPECT_EQ(tableNames.count(name), 1u) << name << " is not an option of the table";
  }

  // The page's text outside code blocks (which show qnvsim's options too)
  // names no option but the table's and those of ports and pack-fs.
  std::set<std::string> known = tableNames;
  for (const OperationRow& row : OperationRows()) {
    if (!row.commandOfItsOwn) continue;
    const std::set<std::string> own = LongOptionsIn({row.args});
    known.insert(own.begin(), own.end());
  }
  std::vector<std::string> prose;
  bool fenced = false;
  for (const std::string& line : page) {
    if (IsFence(line)) fenced = !fenced;
    if (!fenced) prose.push_back(line);
  }
  for (const std::string& name : LongOptionsIn(prose)) {
    EXPECT_EQ(known.count(name), 1u) << name << " is no option of qnvdl-cli";
  }
}

// A heading's anchor as the Markdown renderer makes it: lower case, blanks
// to '-', punctuation dropped ("The simulator's throughput" ->
// "the-simulators-throughput").
std::string Anchor(const std::string& heading) {
  std::string anchor;
  for (char c : heading) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == ' ') {
      anchor += '-';
    } else if (std::isalnum(byte) != 0 || c == '-' || c == '_' || byte >= 0x80) {
      anchor += static_cast<char>(std::tolower(byte));
    }
  }
  return anchor;
}

std::set<std::string> Anchors(const fs::path& page) {
  std::set<std::string> anchors;
  bool fenced = false;
  for (const std::string& line : Lines(ReadText(page))) {
    if (IsFence(line)) fenced = !fenced;
    const size_t hashes = line.find_first_not_of('#');
    if (fenced || hashes == 0 || hashes == std::string::npos || line[hashes] != ' ') continue;
    anchors.insert(Anchor(line.substr(hashes + 1)));
  }
  return anchors;
}

TEST(DocumentationPages, EveryLinkLeadsToAFileAndHeadingThatExist) {
  std::vector<fs::path> pages = {kSource / "README.md"};
  for (const fs::directory_entry& entry : fs::directory_iterator(kSource / "docs")) {
    if (entry.path().extension() == ".md") pages.push_back(entry.path());
  }
  ASSERT_GT(pages.size(), 1u);
  static const std::regex kLink("\\]\\(([^)\\s]+)\\)");
  for (const fs::path& page : pages) {
    const std::vector<std::string> lines = Lines(ReadText(page));
    ASSERT_FALSE(lines.empty()) << page;
    if (page.filename() != "README.md") {
      // A title, then the way back.
      EXPECT_EQ(lines[0].rfind("# ", 0), 0u) << page;
      ASSERT_GT(lines.size(), 2u) << page;
      EXPECT_EQ(lines[2], "[Back to the README](../README.md)") << page;
    }
    bool fenced = false;
    for (const std::string& line : lines) {
      if (IsFence(line)) fenced = !fenced;
      if (fenced) continue;
      for (std::sregex_iterator it(line.begin(), line.end(), kLink), end; it != end; ++it) {
        const std::string target = (*it)[1];
        if (target.find("://") != std::string::npos) continue;
        const size_t hash = target.find('#');
        const std::string file = target.substr(0, hash);
        const fs::path linked = file.empty() ? page : page.parent_path() / file;
        EXPECT_TRUE(fs::exists(linked)) << page.filename() << ": " << target;
        if (hash != std::string::npos && fs::is_regular_file(linked)) {
          EXPECT_EQ(Anchors(linked).count(target.substr(hash + 1)), 1u)
              << page.filename() << ": " << target << " names no heading";
        }
      }
    }
  }
}

// ---- The completion, run by bash as it runs it for a line being typed.

std::string Quoted(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

class CliCompletion : public ::testing::Test {
 protected:
  void SetUp() override {
    config_ = fs::temp_directory_path() /
              ("qnv-completion-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(config_);
    fs::create_directories(config_);
  }
  void TearDown() override {
    if (!config_.empty()) fs::remove_all(config_);
  }

  // The words offered for the last word of `line` (after the program's name).
  std::set<std::string> Offered(const std::vector<std::string>& line) {
    std::string command = "XDG_CONFIG_HOME=" + Quoted(config_.string()) + " bash -c " +
                          Quoted(R"(source "$1"; shift; COMP_WORDS=("$@"); )"
                                 R"(COMP_CWORD=$(($# - 1)); _qnvdl_cli; )"
                                 R"(printf '%s\n' "${COMPREPLY[@]}")") +
                          " _ " + Quoted((kPackaging / "completion" / "qnvdl-cli").string()) +
                          " qnvdl-cli";
    for (const std::string& word : line) command += " " + Quoted(word);
    std::set<std::string> words;
    FILE* out = popen(command.c_str(), "r");
    if (out == nullptr) return words;
    std::string text;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, out)) > 0;) text.append(buffer, n);
    pclose(out);
    for (const std::string& word : Split(text, '\n')) words.insert(word);
    return words;
  }

  fs::path config_;
};

std::set<std::string> SetOf(const std::vector<std::string>& words) {
  return {words.begin(), words.end()};
}

// The fixed words of the rows of `verb`.
std::set<std::string> FixedWords(const std::string& verb) {
  std::set<std::string> words;
  for (const OperationRow& row : OperationRows()) {
    if (row.verbs.front() == verb) words.insert(row.words.begin(), row.words.end());
  }
  return words;
}

TEST_F(CliCompletion, OffersTheTablesWords) {
  std::set<std::string> options;
  for (const OptionRow& row : OptionRows()) options.insert(row.names.begin(), row.names.end());
  std::set<std::string> operations;
  std::set<std::string> allVerbs;
  for (const OperationRow& row : OperationRows()) {
    allVerbs.insert(row.verbs.begin(), row.verbs.end());
    if (!row.commandOfItsOwn) operations.insert(row.verbs.begin(), row.verbs.end());
  }
  std::set<std::string> downloadWords = FixedWords("download");
  for (const std::string& word : ItemWords(true)) {
    const size_t at = word.find('@');
    downloadWords.insert(at != std::string::npos ? word.substr(0, at + 1) : word + "=");
  }
  std::set<std::string> infoWords;
  for (const std::string& word : ItemWords(false)) infoWords.insert(word + "=");

  EXPECT_EQ(Offered({"-"}), options);
  EXPECT_EQ(Offered({""}), allVerbs);
  EXPECT_EQ(Offered({"--port", "COM3", ""}), operations);
  EXPECT_EQ(Offered({"--port", "COM3", "start", "download", ""}), downloadWords);
  EXPECT_EQ(Offered({"info", ""}), infoWords);
  for (const char* verb : {"erase", "format", "dump"}) {
    EXPECT_EQ(Offered({"--port", "COM3", "start", verb, ""}), FixedWords(verb)) << verb;
  }
  EXPECT_EQ(Offered({"--port", "COM3", "start", "dump", "nor", ""}), SetOf(Presets(DumpKind::Nor)));
  EXPECT_EQ(Offered({"--port", "COM3", "start", "dump", "nand", ""}),
            SetOf(Presets(DumpKind::Nand)));
  // Options with a fixed set of values: the words of their value name.
  for (const OptionRow& row : OptionRows()) {
    if (row.valueName.find('|') == std::string::npos) continue;
    for (const std::string& name : row.names) {
      EXPECT_EQ(Offered({name, ""}), SetOf(Split(row.valueName, '|'))) << name;
    }
  }
  // The options of the commands of their own, as their rows show them.
  for (const OperationRow& row : OperationRows()) {
    if (!row.commandOfItsOwn) continue;
    std::set<std::string> own;
    for (std::string word : Split(row.args, ' ')) {
      if (word.front() == '[') word.erase(0, 1);
      if (word.back() == ']') word.pop_back();
      if (word.rfind("--", 0) == 0) own.insert(word);
    }
    EXPECT_EQ(Offered({row.verbs.front(), "--"}), own) << row.verbs.front();
  }
}

TEST_F(CliCompletion, PortTakesComNamesDevicesAndPaths) {
  // A simulator's link and a COM name of the settings file.
  const fs::path link = config_ / "qnv-com3";
  std::ofstream(link).put('\n');
  std::ofstream(config_ / "qnvdl.INI") << "[QuokkaDL]\nSpeed=2\n[Ports]\nCOM7=/dev/ttyUSB0\n";
  const std::string typed = (config_ / "qnv-c").string();
  EXPECT_EQ(Offered({"--port", typed}), std::set<std::string>{link.string()});
  EXPECT_EQ(Offered({"--port", "COM3", "--port", (config_ / "qnv-c").string()}),
            std::set<std::string>{link.string()});
  EXPECT_EQ(Offered({"--port", "CO"}), std::set<std::string>{"COM7"});
  // The devices present, whatever this machine has, and the COM names.
  std::set<std::string> offered = Offered({"--port", ""});
  EXPECT_EQ(offered.count("COM7"), 1u);
  for (const std::string& word : offered) {
    EXPECT_TRUE(word == "COM7" || word.rfind("/dev/", 0) == 0) << word;
  }
  // Files after the options that name one.
  EXPECT_EQ(Offered({"--log", typed}), std::set<std::string>{link.string()});
}

}  // namespace
}  // namespace qnv::cli
