// qnvsim's options: what each sets, and the one-line message for each mistake.
#include "sim/sim_command_line.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace qnv::sim {
namespace {

// Gives each parameterized case its own name field as the test-name suffix, so names in a suite
// must be unique and made only of letters, digits and underscores, as gtest requires.
struct CaseName {
  // Templated on the parameter type so one functor serves both the GoodLine and the BadLine
  // suites.
  template <class P>
  std::string operator()(const ::testing::TestParamInfo<P>& p) const {
    return p.param.name;
  }
};

// One command line that must parse; args holds options only, with no program name, since the first
// element is parsed as an option (see BareWord below).
struct GoodLine {
  const char* name;
  std::vector<std::string> args;
  // Checked against the parsed command; true only when every field the case is about has its
  // expected value.
  std::function<bool(const SimCommandLine&)> holds;
};

class AcceptedSimLine : public ::testing::TestWithParam<GoodLine> {};

// ASSERT stops before the predicate runs on a failed parse and prints the parser's message; every
// accepted line must also leave help unset.
TEST_P(AcceptedSimLine, SetsWhatItNames) {
  const SimParseResult r = ParseSimCommandLine(GetParam().args);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_FALSE(r.command.help);
  EXPECT_TRUE(GetParam().holds(r.command));
}

// A default-built SimOptions, so the empty-line case compares programBlockSize with the default
// without writing the number twice.
const SimOptions kDefaults;

INSTANTIATE_TEST_SUITE_P(
    Table, AcceptedSimLine,
    ::testing::Values(
        GoodLine{"Nothing",
                 {},
                 [](const SimCommandLine& c) {
                   // With no options at all: UART cable, power on when the port opens, time scale
                   // 1, no pacing, no read-ahead and no sample folder.
                   return c.options.cable == Cable::Uart && c.options.powerOn == PowerOn::OnOpen &&
                          c.timeScale == 1.0 && !c.quiet && !c.options.pacing &&
                          c.options.readAheadBytes == 0 &&
                          c.options.programBlockSize == kDefaults.programBlockSize &&
                          c.makeSamplesDir.empty() && !c.samplesWithEntireFlash;
                 }},
        GoodLine{"MakeSamples",
                 {"--make-samples", "samples"},
                 [](const SimCommandLine& c) {
                   // --make-samples alone leaves the entire-flash flag off.
                   return c.makeSamplesDir == "samples" && !c.samplesWithEntireFlash;
                 }},
        GoodLine{"MakeSamplesWithEntireFlash",
                 {"--with-entire", "--make-samples", "out/samples"},
                 [](const SimCommandLine& c) {
                   // --with-entire may stand before --make-samples; the order of the two does not
                   // matter.
                   return c.makeSamplesDir == "out/samples" && c.samplesWithEntireFlash;
                 }},
        GoodLine{"PortAndPhone",
                 {"--link",        "/tmp/COM3",    "--usb", "--boot-window",
                  "800",           "--usb-delay",  "0",     "--program-block",
                  "0x10000",       "--read-block", "4096",  "--nor-id",
                  "0x26",          "--nand-id",    "86",    "--pacing",
                  "--strict-line", "--read-delay", "300",   "--time-scale",
                  "0.05"},
                 [](const SimCommandLine& c) {
                   // Numbers are taken in hex with 0x (0x10000, 0x26) or in decimal (4096, 86); a
                   // zero --usb-delay is accepted, while a zero --boot-window is refused below.
                   const SimOptions& o = c.options;
                   return o.linkPath == "/tmp/COM3" && o.cable == Cable::Usb &&
                          o.bootWindowMs == 800 && o.usbAppearMs == 0 &&
                          o.programBlockSize == 0x10000 && o.readBlockSize == 4096 &&
                          o.norFlashId == 0x26 && o.nandFlashId == 86 && o.pacing && o.strictLine &&
                          o.readDelayMs == 300 && c.timeScale == 0.05;
                 }},
        GoodLine{"ReadAheadPaces",
                 {"--read-ahead", "4096"},
                 [](const SimCommandLine& c) {
                   // --read-ahead turns pacing on by itself, without --pacing on the line.
                   return c.options.readAheadBytes == 4096 && c.options.pacing;
                 }},
        GoodLine{"PowerOnAtStart",
                 {"--power-on", "start"},
                 [](const SimCommandLine& c) {
                   // The word start means power on at start with no delay; the case after the next
                   // shows that a later --power-on open replaces an earlier start.
                   return c.options.powerOn == PowerOn::AtStart && c.options.powerOnDelayMs == 0;
                 }},
        GoodLine{"PowerOnAfterDelay",
                 {"--power-on", "250"},
                 [](const SimCommandLine& c) {
                   // A number after --power-on also means AtStart, with that many milliseconds of
                   // delay: 250 here.
                   return c.options.powerOn == PowerOn::AtStart && c.options.powerOnDelayMs == 250;
                 }},
        GoodLine{"PowerOnOpenAfterStart",
                 {"--power-on", "start", "--power-on", "open"},
                 [](const SimCommandLine& c) { return c.options.powerOn == PowerOn::OnOpen; }},
        GoodLine{"Keeping",
                 {"--state", "st", "--export", "ex", "--wire-log", "w.log", "--quiet"},
                 [](const SimCommandLine& c) {
                   // The three paths go into the phone's options, while --quiet is kept on the
                   // command itself.
                   return c.options.stateDir == "st" && c.options.exportDir == "ex" &&
                          c.options.wireLogPath == "w.log" && c.quiet;
                 }},
        GoodLine{"BlockFaults",
                 {"--resend-at", "0", "--wrong-echo-at", "3", "--fail-at", "7", "--oversize-block",
                  "0x30000", "--flip-after-write", "0x123"},
                 [](const SimCommandLine& c) {
                   // Block indexes count from 0: --resend-at 0 is accepted, -1 is refused below.
                   const FaultOptions& f = c.options.faults;
                   return f.resendAtBlock == 0 && f.wrongEchoAtBlock == 3 && f.failAtBlock == 7 &&
                          f.oversizeBlock == 0x30000 && f.flipAfterWrite == 0x123;
                 }},
        GoodLine{"AnswerFaults",
                 {"--addr-wrong", "--too-large", "--unknown-flash-id", "--wrong-speed-answer"},
                 [](const SimCommandLine& c) {
                   // These four faults are bare flags and take no value.
                   const FaultOptions& f = c.options.faults;
                   return f.addrWrong && f.imageTooLarge && f.unknownFlashId &&
                          f.wrongSpeedStageAnswer;
                 }},
        GoodLine{"LineFaults",
                 {"--silence-after", "100000", "--hang-up-after", "0x100", "--noise", "5"},
                 [](const SimCommandLine& c) {
                   // --noise with a count leaves noiseOnly false; each option sets just its own
                   // field.
                   const FaultOptions& f = c.options.faults;
                   return f.silenceAfterBytes == 100000 && f.hangUpAfterBytes == 0x100 &&
                          f.noiseBytes == 5 && !f.noiseOnly;
                 }},
        GoodLine{"NoiseOnlyBringsItsOwnNoise",
                 {"--noise-only"},
                 [](const SimCommandLine& c) {
                   // --noise-only without a count brings 8 noise bytes; the next case shows that a
                   // count given by --noise, 3 there, is kept instead.
                   return c.options.faults.noiseOnly && c.options.faults.noiseBytes == 8;
                 }},
        GoodLine{"NoiseOnlyKeepsAGivenCount",
                 {"--noise", "3", "--noise-only"},
                 [](const SimCommandLine& c) { return c.options.faults.noiseBytes == 3; }}),
    CaseName());

// One line the parser must refuse, with the exact message it must give.
struct BadLine {
  const char* name;
  std::vector<std::string> args;
  const char* error;  // the whole one-line message
};

class RefusedSimLine : public ::testing::TestWithParam<BadLine> {};

// The message is compared whole, so a change of wording anywhere in the parser's messages fails
// these cases.
TEST_P(RefusedSimLine, SaysWhatIsWrong) {
  const SimParseResult r = ParseSimCommandLine(GetParam().args);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, GetParam().error);
}

// Messages come in four shapes: unknown option X (see --help), X needs a value, bad value for X: V
// with V echoed as given (even empty), and the --make-samples conflicts. Ranges shown here:
// --power-on refuses 2147483648, --program-block refuses 0x4000001 but takes 0x10000, --nor-id
// refuses 256, --noise refuses 2000000. An error before --help wins over help, and the
// --make-samples conflict names the earlier phone option, --time-scale before --usb, whichever
// side of --make-samples it stands.
INSTANTIATE_TEST_SUITE_P(
    Table, RefusedSimLine,
    ::testing::Values(
        BadLine{"UnknownOption", {"--speed", "921600"}, "unknown option --speed (see --help)"},
        BadLine{"BareWord", {"start"}, "unknown option start (see --help)"},
        BadLine{"LinkWithoutValue", {"--link"}, "--link needs a value"},
        BadLine{"NumberWithoutValue", {"--usb", "--fail-at"}, "--fail-at needs a value"},
        BadLine{"PowerOnWord", {"--power-on", "later"}, "bad value for --power-on: later"},
        BadLine{"PowerOnNegative", {"--power-on", "-1"}, "bad value for --power-on: -1"},
        BadLine{
            "PowerOnTooLate", {"--power-on", "2147483648"}, "bad value for --power-on: 2147483648"},
        BadLine{"BootWindowZero", {"--boot-window", "0"}, "bad value for --boot-window: 0"},
        BadLine{"UsbDelayText", {"--usb-delay", "soon"}, "bad value for --usb-delay: soon"},
        BadLine{"ProgramBlockTooLarge",
                {"--program-block", "0x4000001"},
                "bad value for --program-block: 0x4000001"},
        BadLine{"ReadBlockZero", {"--read-block", "0"}, "bad value for --read-block: 0"},
        BadLine{"NorIdOverAByte", {"--nor-id", "256"}, "bad value for --nor-id: 256"},
        BadLine{"NandIdTrailingText", {"--nand-id", "0x55x"}, "bad value for --nand-id: 0x55x"},
        BadLine{"TimeScaleZero", {"--time-scale", "0"}, "bad value for --time-scale: 0"},
        BadLine{"TimeScaleNegative", {"--time-scale", "-2"}, "bad value for --time-scale: -2"},
        BadLine{"TimeScaleInfinite", {"--time-scale", "inf"}, "bad value for --time-scale: inf"},
        BadLine{"TimeScaleEmpty", {"--time-scale", ""}, "bad value for --time-scale: "},
        BadLine{"ResendAtNegative", {"--resend-at", "-1"}, "bad value for --resend-at: -1"},
        BadLine{"WrongEchoAtText", {"--wrong-echo-at", "x"}, "bad value for --wrong-echo-at: x"},
        BadLine{"SilenceAfterHuge",
                {"--silence-after", "99999999999999999999"},
                "bad value for --silence-after: 99999999999999999999"},
        BadLine{
            "HangUpAfterNegative", {"--hang-up-after", "-5"}, "bad value for --hang-up-after: -5"},
        BadLine{"NoiseTooMany", {"--noise", "2000000"}, "bad value for --noise: 2000000"},
        BadLine{
            "OversizeBlockZero", {"--oversize-block", "0"}, "bad value for --oversize-block: 0"},
        BadLine{"ReadAheadZero", {"--read-ahead", "0"}, "bad value for --read-ahead: 0"},
        BadLine{"ReadAheadWithoutValue", {"--read-ahead"}, "--read-ahead needs a value"},
        BadLine{"ErrorBeforeHelp", {"--nor-id", "x", "--help"}, "bad value for --nor-id: x"},
        BadLine{"MakeSamplesWithoutFolder", {"--make-samples"}, "--make-samples needs a value"},
        BadLine{"MakeSamplesEmptyFolder", {"--make-samples", ""}, "--make-samples needs a folder"},
        BadLine{
            "EntireFlashWithoutSamples", {"--with-entire"}, "--with-entire needs --make-samples"},
        BadLine{"EntireFlashBesideThePhone",
                {"--link", "/tmp/COM3", "--with-entire"},
                "--with-entire needs --make-samples"},
        BadLine{"MakeSamplesWithAPhoneOption",
                {"--make-samples", "samples", "--time-scale", "0.05", "--usb"},
                "--make-samples starts no phone: --time-scale does not go with it"},
        BadLine{"PhoneOptionBeforeMakeSamples",
                {"--quiet", "--make-samples", "samples"},
                "--make-samples starts no phone: --quiet does not go with it"}),
    CaseName());

// Once --help or -h is seen, later words are not checked: the third line ends in an unknown option
// and still parses as a help request.
TEST(SimHelp, WinsOverWhatFollowsIt) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, {"-h"}, {"--usb", "--help", "--no-such-option"}}) {
    const SimParseResult r = ParseSimCommandLine(args);
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.command.help);
  }
}

// Keeps the usage text in step with the parser: each option the parser takes must be listed.
TEST(SimHelp, NamesEveryOptionTheParserTakes) {
  const std::string usage = SimUsageText();
  // rfind with start position 0 can only match at 0, so this checks that the text begins with the
  // usage line.
  EXPECT_EQ(usage.rfind("Usage: qnvsim [options]\n", 0), 0u);
  for (const char* option : {"--link",
                             "--usb",
                             "--power-on",
                             "--boot-window",
                             "--usb-delay",
                             "--program-block",
                             "--read-block",
                             "--nor-id",
                             "--nand-id",
                             "--pacing",
                             "--read-ahead",
                             "--strict-line",
                             "--read-delay",
                             "--time-scale",
                             "--state",
                             "--export",
                             "--wire-log",
                             "--quiet",
                             "--resend-at",
                             "--wrong-echo-at",
                             "--fail-at",
                             "--addr-wrong",
                             "--too-large",
                             "--unknown-flash-id",
                             "--silence-after",
                             "--hang-up-after",
                             "--noise",
                             "--noise-only",
                             "--oversize-block",
                             "--wrong-speed-answer",
                             "--flip-after-write",
                             "--make-samples",
                             "--with-entire"}) {
    // Two spaces before and one space after each name, so --noise is not found merely inside "
    // --noise-only "; the streamed option names the one that is missing.
    EXPECT_NE(usage.find(std::string("  ") + option + " "), std::string::npos) << option;
  }
}

}  // namespace
}  // namespace qnv::sim
