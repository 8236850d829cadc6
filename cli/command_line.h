#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dump/address_rules.h"
#include "items/download_items.h"
#include "platform/port_names.h"
#include "session/session.h"  // Cable

namespace qnv::cli {

enum class ColourMode { Auto, Always, Never };
// How a question of a job (erase, format ...) is answered.
enum class ConfirmAnswer { Ask, Yes, No };

enum class OperationKind {
  Start,
  Download,
  Disconnect,
  Info,
  Erase,          // erase nand | bootloader | nor-hvz
  Format,         // format hvz | rkd
  Bootloader,     // the boot-loader download
  DownloadAll,    // download all-nor | all-nand | nor+nand
  Dump,           // dump nor | nand
  EraseNandArea,  // erase nand-area FROM TO
};

// What an erase, format or whole-phone download names.
enum class EraseTarget { Nand, Bootloader, NorHvz };
enum class FormatTarget { Hvz, Rkd };

// The files an operation names: the rows of the download item table.
using FileItem = ItemKey;

struct Operation {
  OperationKind kind = OperationKind::Start;
  FileItem item = FileItem::ImageSet;
  std::string path;
  uint32_t address = 0;                     // manual items only
  std::string words;                        // as typed, for messages and events
  EraseTarget erase = EraseTarget::Nand;    // Erase only
  FormatTarget format = FormatTarget::Hvz;  // Format only
  int downloadChoice = -1;                  // DownloadAll only: the row of the item group
  // Dump and NAND area erase: the flash and the area, TO its last byte.
  DumpKind dumpKind = DumpKind::Nor;
  DumpArea area;
};

struct CliOptions {
  // "COMn" or a device path: the first --port, the one a session talks to;
  // empty when not given.
  std::string port;
  // Every --port in the order given (or QNVDL_PORT's ports); with more than
  // one, the operations run on each of them at once (the station).
  std::vector<std::string> ports;
  // An operation talks to the phone and no port was given: the serial
  // adapter attached is chosen before the session (see ChooseAttachedPort).
  bool choosePort = false;
  platform::PortMap portMap;  // from --port-map
  // --share-port: use a port that another program has open (the operator
  // knows both read the line).
  bool sharePort = false;
  std::string settingsPath;  // --settings; empty: the window's default file
  Cable cable = Cable::Uart;
  int speedIndex = 0;  // 0 115K, 1 460K, 2 921K
  double timeScale = 1.0;
  std::string codePage;  // --code-page of the content lists' names; empty: the settings' choice
  ConfirmAnswer confirm = ConfirmAnswer::Ask;
  bool verify = false;  // read every written item back and compare it
  // --dry-run: check the files and predict the jobs; no port is opened.
  bool dryRun = false;
  // --force: write an image set that carries no build information.
  bool force = false;
  ColourMode colour = ColourMode::Auto;
  bool progress = true;  // the progress bar (still only on a terminal)
  bool debug = false;
  std::string logPath;    // --log: a plain copy of the log; empty for none
  std::string tracePath;  // --trace: every byte on the wire into this file; empty: none
  // --events: the run as JSON lines into this file, "-" standard output;
  // empty: none.
  std::string eventsPath;
  bool help = false;
  bool version = false;
  std::vector<Operation> operations;

  // The files of the whole-phone jobs by item (--imgset, --calset, --rsrc1,
  // --rsrc2, --fs); empty when not given.
  PerItem<std::string> itemFiles;
  bool includeCalset = false;  // --include-calset
  bool autoAll = false;        // --auto-all: start runs the whole-phone job
};

struct ParseResult {
  bool ok = false;
  CliOptions options;
  std::string error;  // one line, without the program name
};

// ---- The table of the command line. The parser runs from it, the usage text
// is made from it, and the man page and the bash completion are checked
// against it.

// What the option rows fill in while a line is parsed.
struct OptionTarget {
  CliOptions& options;
  bool yes = false;  // --yes and --no are checked against each other at the end
  bool no = false;
  bool speedGiven = false;  // the line's --speed wins over QNVDL_SPEED
};

// An option's value: `name` as typed ("--color" or "--colour"), `value` the
// text after it; an error message, or nothing when taken.
using OptionHandler = std::optional<std::string> (*)(OptionTarget& target, const std::string& name,
                                                     const std::string& value);

enum class OptionValue {
  None,      // a switch: "--debug=1" is refused
  Text,      // the next word or the text after '='
  NonEmpty,  // the same; an empty text counts as missing
};

struct OptionRow {
  std::vector<std::string> names{};  // "--yes", "-y"
  OptionValue value = OptionValue::None;
  std::string valueName{};  // shown after the names: "FILE", "uart|usb" (its words complete)
  std::string need{};       // a missing value: "NAME needs " + need
  // Lines broken with '\n'. Empty: the row shares the next row's text and is
  // shown before it ("--yes, -y / --no").
  std::string help{};
  OptionHandler apply = nullptr;
};

// The words of one operation on the command line, while it is parsed.
struct OperationWords {
  const std::vector<std::string>& args;
  size_t* at;        // the last word taken: the verb, or the fixed word after it
  std::string verb;  // folded to lower case
  std::string word;  // the row's fixed word that followed the verb, folded; empty for none
};
using OperationParser = std::optional<std::string> (*)(OperationWords& in, Operation* op);

// What an operation needs before it on the command line.
enum class Needs {
  Start,    // a 'start' earlier on the line
  Port,     // a port: --port, QNVDL_PORT or the one attached (start itself)
  Nothing,  // info, and the commands of their own
};

struct OperationRow {
  std::vector<std::string> verbs{};  // "start", "connect"
  std::vector<std::string> words{};  // fixed words after the verb, one of them: "hvz", "rkd"
  std::string args{};                // shown after them: "ITEM=FILE", "FROM TO FILE"
  std::string help{};                // lines broken with '\n'
  // Null: a further form of the row before it, shown only (or a command of
  // its own).
  OperationParser parse = nullptr;
  Needs needs = Needs::Start;
  // The first word of the line and the only one: ports, pack-fs.
  bool commandOfItsOwn = false;
};

// The files the command line names, in the order of the item table, with
// their line in the usage text. Whole-phone items also have an option (the
// table's `commandOption`) that sets their file.
struct CliItem {
  FileItem key;
  const char* help;  // lines broken with '\n'
};

std::span<const CliItem> CliItems();
std::span<const OptionRow> OptionRows();
std::span<const OperationRow> OperationRows();
// How a row is shown in the usage text and the man page: "--port PORT",
// "--yes, -y", "format hvz|rkd".
std::string OptionHead(const OptionRow& row);
std::string OperationHead(const OperationRow& row);
// The item words `download` (forDownload) or `info` takes: "imgset",
// "nor@ADDR" ...
std::vector<std::string> ItemWords(bool forDownload);
// "every operation but info, pack-fs and ports needs a start before it."
std::string StartRule();

// What the environment gives for options the command line leaves out.
struct CliEnvironment {
  // QNVDL_PORT: a port as --port takes it, or several separated by commas
  // (blanks around them are dropped); "" when not set.
  std::string port;
  std::string speed;  // QNVDL_SPEED, as --speed takes it; "" when not set
};

// Parses the arguments after the program name. --help and --version succeed
// on their own, whatever else the line holds, as long as it parses. The
// environment's values stand for the options the line does not give, and
// are checked as those are (a wrong one is named in the error).
ParseResult ParseCommandLine(const std::vector<std::string>& args,
                             const CliEnvironment& environment = {});

// Whether the operation asks the operator first (erase, format, boot loader).
bool Asks(const Operation& op);

// Name of an item on the command line ("imgset", "nor@ADDR" ...).
std::string ItemWord(FileItem item);

std::string UsageText();
std::string VersionText();

}  // namespace qnv::cli
