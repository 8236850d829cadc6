/*
 * Checks ParseCommandLine by feeding it word lists cut from one-line strings and reading back the
 * ParseResult: either ok with filled CliOptions and an ordered list of operations, or a
 * single-line error. A parameterised table covers refused lines, and each entry is matched by a
 * fragment of its message. Other tests pin the defaults, the accepted spellings of values, and
 * several ports at once. They also check how the CliEnvironment port and speed give way to the
 * command line, how file names holding '=' and '@' are split, and what UsageText has to mention.
 */
#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace qnv::cli {
namespace {

// Splits on whitespace only, with no quoting, so no test here can hold a file name with a space;
// an empty line yields no words at all, which is how the first table entry tests a bare
// invocation.
std::vector<std::string> Split(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// One refused command line and a fragment that its error message must contain.
struct BadLine {
  const char* line;
  const char* errorPart;  // part of the one-line message
};

// Parameterised so that each BadLine runs and reports as its own test case.
class RefusedCommandLine : public ::testing::TestWithParam<BadLine> {};

TEST_P(RefusedCommandLine, NamesTheProblem) {
  const ParseResult r = ParseCommandLine(Split(GetParam().line));
  EXPECT_FALSE(r.ok) << GetParam().line;
  // A substring match rather than equality, so that wording around the named problem may change
  // without breaking the table.
  EXPECT_NE(r.error.find(GetParam().errorPart), std::string::npos) << "error was: " << r.error;
  // Every refusal must fit on one line; a newline anywhere in the message fails the case.
  EXPECT_EQ(r.error.find('\n'), std::string::npos);
}

// Reading the table: operations must begin with 'start', and addresses after '@' are read as hex
// that must fit 32 bits, so 123456789 (nine digits) is refused. 'hvz' is refused as a download
// item but accepted by info, while 'fs' is the reverse. With several ports, erase, format and
// bootloader need --yes or --no, and dump is refused even with --yes. Port duplicates match
// regardless of case, so COM3 and com3 collide.
INSTANTIATE_TEST_SUITE_P(
    Table, RefusedCommandLine,
    ::testing::Values(
        BadLine{"", "no operation"}, BadLine{"--port /dev/pts/3", "no operation"},
        BadLine{"--port /dev/pts/3 download imgset=a.img", "needs a 'start' before it"},
        BadLine{"--port /dev/pts/3 disconnect start", "needs a 'start' before it"},
        BadLine{"--port /dev/pts/3 start download", "needs ITEM=FILE"},
        BadLine{"--port /dev/pts/3 start download a.img", "needs ITEM=FILE"},
        BadLine{"--port /dev/pts/3 start download imgset=", "names no file"},
        BadLine{"--port /dev/pts/3 start download hvz=a.hvz", "unknown item 'hvz'"},
        BadLine{"--port /dev/pts/3 start download boot=a.img", "unknown item 'boot'"},
        BadLine{"info fs=a.hvz", "unknown item 'fs'"},
        BadLine{"--code-page NO-SUCH-PAGE info hvz=a.hvz",
                "--code-page 'NO-SUCH-PAGE' is not known"},
        BadLine{"--code-page CP1252//TRANSLIT info hvz=a.hvz", "is not known"},
        BadLine{"info entire=a.dmp", "unknown item 'entire'"},
        BadLine{"--port /dev/pts/3 start download nor=a.img", "needs a start address"},
        BadLine{"--port /dev/pts/3 start download nand@=a.img", "bad start address"},
        BadLine{"--port /dev/pts/3 start download nor@0x1G=a.img", "bad start address"},
        BadLine{"--port /dev/pts/3 start download nor@123456789=a.img", "bad start address"},
        BadLine{"--port /dev/pts/3 start download imgset@0x20000=a.img", "fixed flash address"},
        BadLine{"--port /dev/pts/3 start wipe nand", "unknown operation 'wipe'"},
        BadLine{"--port ttyUSB0 start", "neither COMn nor a device path"},
        BadLine{"--port COM0 start", "neither COMn nor a device path"},
        BadLine{"--port", "--port needs a port"},
        BadLine{"--port-map COM3 info imgset=a", "not COMn=DEVICE"},
        BadLine{"--port-map LPT1=/dev/lp0 info imgset=a", "not COMn=DEVICE"},
        BadLine{"--port-map COM3= info imgset=a", "not COMn=DEVICE"},
        BadLine{"--cable serial info imgset=a", "--cable must be uart or usb"},
        BadLine{"--speed 812K info imgset=a", "--speed must be 115K, 460K or 921K"},
        BadLine{"--speed 9600 info imgset=a", "--speed must be"},
        BadLine{"--time-scale 0 info imgset=a", "--time-scale must be"},
        BadLine{"--time-scale -1 info imgset=a", "--time-scale must be"},
        BadLine{"--time-scale 0.5x info imgset=a", "--time-scale must be"},
        BadLine{"--time-scale nan info imgset=a", "--time-scale must be"},
        BadLine{"--yes --no info imgset=a", "exclude each other"},
        BadLine{"--colour sometimes info imgset=a", "must be auto, always or never"},
        BadLine{"--debug=1 info imgset=a", "takes no value"},
        BadLine{"--share-port=yes --port COM3 start", "--share-port takes no value"},
        BadLine{"--frobnicate info imgset=a", "unknown option '--frobnicate'"},
        BadLine{"--log", "--log needs a file"},
        // Several phones at once.
        BadLine{"--port /dev/pts/3 --port /dev/pts/4 --port /dev/pts/3 start",
                "--port '/dev/pts/3' is given twice"},
        BadLine{"--port COM3 --port com3 start", "--port 'com3' is given twice"},
        BadLine{"--port COM3 --port COM4 start erase nand", "'erase nand' asks first"},
        BadLine{"--port COM3 --port COM4 start format rkd",
                "with several ports give --yes or --no"},
        BadLine{"--port COM3 --port COM4 start bootloader", "'bootloader' asks first"},
        BadLine{"--port COM3 --port COM4 --yes start dump nor 0 FFFF a.dmp",
                "dump one port at a time"},
        BadLine{"--port /dev/pts/3 start --trace", "--trace needs a file"},
        BadLine{"--port /dev/pts/3 --trace= start", "--trace needs a file"}));

// Options may come after the operations too, as --code-page does at the very end here.
TEST(CommandLine, WholeSessionInOrder) {
  const ParseResult r = ParseCommandLine(
      Split("--port /dev/pts/5 --share-port --cable usb --speed 921K --time-scale 0.05 --yes "
            "--debug "
            "--trace=/tmp/wire.txt start download imgset=out/QM48XA.img download calset=cal.img "
            "download rsrc1=r.rc1 "
            "download rsrc2=r.rc2 download entire=e.dmp download nor@0x1800000=n.img "
            "download NAND@1500000=m.img download fs=fs/QM48XA.hvz disconnect "
            "info imgset=out/QM48XA.img info hvz=f.hvz --code-page CP932"));
  ASSERT_TRUE(r.ok) << r.error;
  const CliOptions& o = r.options;
  EXPECT_EQ(o.port, "/dev/pts/5");
  EXPECT_EQ(o.cable, Cable::Usb);
  // From these tests, speed index 0, 1 and 2 stand for 115K, 460K and 921K.
  EXPECT_EQ(o.speedIndex, 2);
  EXPECT_DOUBLE_EQ(o.timeScale, 0.05);
  EXPECT_EQ(o.confirm, ConfirmAnswer::Yes);
  EXPECT_TRUE(o.debug);
  EXPECT_TRUE(o.sharePort);
  EXPECT_EQ(o.tracePath, "/tmp/wire.txt");
  EXPECT_EQ(o.codePage, "CP932");

  struct Expected {
    OperationKind kind;
    FileItem item;
    const char* path;
    uint32_t address;
  };
  // Start and Disconnect carry ImageSet and an empty path only as filler; the loop below compares
  // item and address only for Download and Info.
  const Expected expected[] = {
      {OperationKind::Start, FileItem::ImageSet, "", 0},
      {OperationKind::Download, FileItem::ImageSet, "out/QM48XA.img", 0},
      {OperationKind::Download, FileItem::Calset, "cal.img", 0},
      {OperationKind::Download, FileItem::Rsrc1, "r.rc1", 0},
      {OperationKind::Download, FileItem::Rsrc2, "r.rc2", 0},
      {OperationKind::Download, FileItem::EntireFlash, "e.dmp", 0},
      {OperationKind::Download, FileItem::ManualNor, "n.img", 0x1800000},
      {OperationKind::Download, FileItem::ManualNand, "m.img", 0x1500000},
      {OperationKind::Download, FileItem::FileSystem, "fs/QM48XA.hvz", 0},
      {OperationKind::Disconnect, FileItem::ImageSet, "", 0},
      {OperationKind::Info, FileItem::ImageSet, "out/QM48XA.img", 0},
      {OperationKind::Info, FileItem::FileSystem, "f.hvz", 0},
  };
  ASSERT_EQ(o.operations.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    // Labels any failure with that operation's own words, so a mismatch names the step.
    SCOPED_TRACE(o.operations[i].words);
    EXPECT_EQ(o.operations[i].kind, expected[i].kind);
    EXPECT_EQ(o.operations[i].path, expected[i].path);
    // For the other kinds, only kind and path are compared.
    if (expected[i].kind == OperationKind::Download || expected[i].kind == OperationKind::Info) {
      EXPECT_EQ(o.operations[i].item, expected[i].item);
      EXPECT_EQ(o.operations[i].address, expected[i].address);
    }
  }
}

// The first case pins the defaults. The rest show that values take either '=' or a separate word
// and are case-insensitive, that 'color' is accepted as well as 'colour', and that plain baud
// rates map to indices (921600 gives 2, 115200 gives 0).
TEST(CommandLine, DefaultsAndValueForms) {
  struct Case {
    const char* line;
    int speedIndex;
    Cable cable;
    ColourMode colour;
    ConfirmAnswer confirm;
    double timeScale;
  };
  const Case cases[] = {
      {"info imgset=a", 0, Cable::Uart, ColourMode::Auto, ConfirmAnswer::Ask, 1.0},
      {"--speed=460k --cable=UART --color=never --no info imgset=a", 1, Cable::Uart,
       ColourMode::Never, ConfirmAnswer::No, 1.0},
      {"--speed 921600 --colour always -y --time-scale=1e-2 info imgset=a", 2, Cable::Uart,
       ColourMode::Always, ConfirmAnswer::Yes, 0.01},
      {"info imgset=a --speed 115200 --cable Usb", 0, Cable::Usb, ColourMode::Auto,
       ConfirmAnswer::Ask, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const ParseResult r = ParseCommandLine(Split(c.line));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.options.speedIndex, c.speedIndex);
    EXPECT_EQ(r.options.cable, c.cable);
    EXPECT_EQ(r.options.colour, c.colour);
    EXPECT_EQ(r.options.confirm, c.confirm);
    EXPECT_DOUBLE_EQ(r.options.timeScale, c.timeScale);
  }
}

// The port stays as typed, lower case included, while the map keeps its keys as given.
TEST(CommandLine, PortNamesAndMap) {
  const ParseResult r = ParseCommandLine(
      Split("--port com3 --port-map COM3=/dev/ttyUSB0 --port-map COM12=/dev/pts/7 start"));
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.options.port, "com3");
  // at() throws on a missing key, which fails the test instead of reading an empty entry.
  EXPECT_EQ(r.options.portMap.at("COM3"), "/dev/ttyUSB0");
  EXPECT_EQ(r.options.portMap.at("COM12"), "/dev/pts/7");
}

TEST(CommandLine, SeveralPortsInTheOrderGiven) {
  const ParseResult r = ParseCommandLine(
      Split("--port COM3 --port /dev/pts/4 --port=COM12 --log run.log start download "
            "rsrc1=r.rc1 disconnect"));
  ASSERT_TRUE(r.ok) << r.error;
  // Ports keep the order given, '=' form included; port mirrors the first of them.
  EXPECT_EQ(r.options.ports, (std::vector<std::string>{"COM3", "/dev/pts/4", "COM12"}));
  EXPECT_EQ(r.options.port, "COM3");
  EXPECT_EQ(r.options.logPath, "run.log");
  // The questions need an answer given beforehand, either one.
  for (const char* answer : {"--yes", "--no"}) {
    SCOPED_TRACE(answer);
    const ParseResult asking = ParseCommandLine(
        Split(std::string("--port COM3 --port COM4 ") + answer +
              " start erase nand format hvz bootloader erase bootloader erase nor-hvz"));
    EXPECT_TRUE(asking.ok) << asking.error;
  }
  // One port may still ask on the terminal, and dump its file.
  EXPECT_TRUE(ParseCommandLine(Split("--port COM3 start erase nand dump nor 0 FFFF a.dmp")).ok);
}

// The port and the speed from the short options and the environment; the
// command line wins over the environment, and with no port at all the one
// attached is to be chosen (info alone needs none).
TEST(CommandLine, PortAndSpeedFromShortOptionsAndEnvironment) {
  struct Case {
    const char* line;
    CliEnvironment environment;
    std::vector<std::string> ports;
    int speedIndex;
    bool choosePort;
  };
  // The environment's port list is comma-separated with spaces trimmed. Ports on the command line
  // replace it rather than join it (COM5 alone, not COM3 and COM4). choosePort is set only when
  // start has no port from either source; info with no port leaves it false.
  const Case cases[] = {
      {"start", {}, {}, 0, true},
      {"-p /dev/ttyUSB0 -b 921K start", {}, {"/dev/ttyUSB0"}, 2, false},
      {"-p COM3 --port /dev/pts/4 -b 460800 start", {}, {"COM3", "/dev/pts/4"}, 1, false},
      {"start", {"/dev/ttyUSB1", "460K"}, {"/dev/ttyUSB1"}, 1, false},
      {"start", {"COM3,/dev/pts/4 , com12", ""}, {"COM3", "/dev/pts/4", "com12"}, 0, false},
      {"-p COM5 -b 115K start", {"COM3,COM4", "921K"}, {"COM5"}, 0, false},
      {"--speed=921k start", {"", "115K"}, {}, 2, true},
      {"info imgset=a", {}, {}, 0, false},
      {"info imgset=a", {"COM3", ""}, {"COM3"}, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line) + " / QNVDL_PORT=" + c.environment.port +
                 " QNVDL_SPEED=" + c.environment.speed);
    // The environment is passed as a value, so these cases never depend on the real variables.
    const ParseResult r = ParseCommandLine(Split(c.line), c.environment);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.options.ports, c.ports);
    // port must be empty exactly when no port was given.
    EXPECT_EQ(r.options.port, c.ports.empty() ? "" : c.ports.front());
    EXPECT_EQ(r.options.speedIndex, c.speedIndex);
    EXPECT_EQ(r.options.choosePort, c.choosePort);
  }
}

// A wrong value names where it came from: the short option or the variable.
TEST(CommandLine, WrongPortOrSpeedNamesItsSource) {
  struct Case {
    const char* line;
    CliEnvironment environment;
    const char* error;
  };
  // A bad value is named by its source. An empty entry quotes the whole variable ('COM3,,COM4'),
  // while a duplicate quotes only the repeated entry ('com3').
  const Case cases[] = {
      {"-p ttyUSB0 start", {}, "-p 'ttyUSB0' is neither COMn nor a device path"},
      {"-b 9600 start", {}, "-b must be 115K, 460K or 921K, not '9600'"},
      {"-p", {}, "-p needs a port"},
      {"start", {"ttyUSB0", ""}, "QNVDL_PORT 'ttyUSB0' is neither COMn nor a device path"},
      {"start", {"COM3,,COM4", ""}, "QNVDL_PORT 'COM3,,COM4' names an empty port"},
      {"start", {"COM3,", ""}, "names an empty port"},
      {"start", {"COM3,com3", ""}, "QNVDL_PORT 'com3' is given twice"},
      {"start", {"", "fast"}, "QNVDL_SPEED must be 115K, 460K or 921K, not 'fast'"},
      // Several ports from the environment are several ports.
      {"start erase nand", {"COM3,COM4", ""}, "with several ports give --yes or --no"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const ParseResult r = ParseCommandLine(Split(c.line), c.environment);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find(c.error), std::string::npos) << "error was: " << r.error;
  }
  // --help needs no good environment.
  EXPECT_TRUE(ParseCommandLine({"--help"}, {"ttyUSB0", "fast"}).ok);
}

// Only the first '=' ends the item, and only an '@' before it starts an address. So
// 'nor@20000=v@2=.img' yields address 0x20000 and path 'v@2=.img', and the '@' in 'dir@x/a=b.img'
// stays in the path.
TEST(CommandLine, FileNamesMayHoldEqualsAndAtSigns) {
  const ParseResult r =
      ParseCommandLine({"--port", "/dev/pts/1", "start", "download", "imgset=dir@x/a=b.img",
                        "download", "nor@20000=v@2=.img"});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.options.operations[1].path, "dir@x/a=b.img");
  EXPECT_EQ(r.options.operations[2].path, "v@2=.img");
  EXPECT_EQ(r.options.operations[2].address, 0x20000u);
}

TEST(CommandLine, HelpAndVersionNeedNoOperation) {
  // '--help start' shows that help succeeds even when an operation follows.
  for (const char* line : {"--help", "-h", "--version", "-V", "--help start"}) {
    SCOPED_TRACE(line);
    const ParseResult r = ParseCommandLine(Split(line));
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(r.options.help || r.options.version);
  }
  // The help text documents every exit status.
  const std::string usage = UsageText();
  // Two spaces on each side, so that a digit inside other text cannot satisfy the check.
  for (const char* code : {"  0  ", "  1  ", "  2  ", "  3  ", "  4  ", "  5  "}) {
    EXPECT_NE(usage.find(code), std::string::npos) << code;
  }
  // And what several ports need and how their statuses combine.
  EXPECT_NE(usage.find("several ports need one of them"), std::string::npos);
  EXPECT_NE(usage.find("worst of the ports' results"), std::string::npos);
  EXPECT_NE(usage.find("--log FILE"), std::string::npos);
  EXPECT_NE(usage.find("--share-port"), std::string::npos);
}

}  // namespace
}  // namespace qnv::cli
