#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dump/address_rules.h"
#include "jobs/download_items.h"
#include "jobs/session.h"  // Cable
#include "platform/port_names.h"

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
  std::string words;                        // as typed, for messages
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
  // Every --port in the order given; with more than one, the operations run
  // on each of them at once (the station).
  std::vector<std::string> ports;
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
  ColourMode colour = ColourMode::Auto;
  bool progress = true;  // the progress bar (still only on a terminal)
  bool debug = false;
  std::string logPath;    // --log: a plain copy of the log; empty for none
  std::string tracePath;  // --trace: every byte on the wire into this file; empty: none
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

// Parses the arguments after the program name. --help and --version succeed
// on their own, whatever else the line holds, as long as it parses.
ParseResult ParseCommandLine(const std::vector<std::string>& args);

// Whether the operation asks the operator first (erase, format, boot loader).
bool Asks(const Operation& op);

// Name of an item on the command line ("imgset", "nor@ADDR" ...).
std::string ItemWord(FileItem item);

std::string UsageText();
std::string VersionText();

}  // namespace qnv::cli
