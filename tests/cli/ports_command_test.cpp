// `qnvdl-cli ports`: the program's JSON read back by a small strict parser,
// the table, and the command line.
#include "cli/ports_command.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "cli/exit_codes.h"
#include "tests/cli/cli_process.h"
#include "tests/support/pty_pair.h"

namespace qnv::cli {
namespace {

namespace fs = std::filesystem;

// Just enough JSON for the command's output: arrays, objects, strings with
// every escape. Anything else, or trailing text, fails the parse.
struct Json {
  enum Kind { String, Array, Object } kind = String;
  std::string text;
  std::vector<Json> items;
  std::map<std::string, Json> members;
  std::vector<std::string> keyOrder;
};

// JsonParser reads by recursive descent over a string_view it does not own, so the text must
// outlive the parser. pos_ only moves forward, and every method returns nullopt on a failure,
// which each caller passes up unchanged.
class JsonParser {
 public:
  explicit JsonParser(std::string_view text) : text_(text) {}

  // Parses one value, then allows only whitespace after it. For "[] x" the array parses, but pos_
  // stops at 'x', short of text_.size(), so the whole document fails.
  std::optional<Json> ParseDocument() {
    auto value = Value();
    Blanks();
    if (!value || pos_ != text_.size()) return std::nullopt;
    return value;
  }

 private:
  void Blanks() {
    while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
  }
  // Take skips whitespace before it compares, so callers need not call Blanks first. On a
  // mismatch, pos_ stays just past the skipped whitespace.
  bool Take(char c) {
    Blanks();
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  // The first non-blank character picks the branch: a quote starts a string, '[' an array, '{' an
  // object. Numbers, true, false and null fail, so every value the command prints,
  // latency_timer_ms included, must be a JSON string.
  std::optional<Json> Value() {
    Blanks();
    if (pos_ >= text_.size()) return std::nullopt;
    if (text_[pos_] == '"') return StringValue();
    if (Take('[')) {
      Json array;
      array.kind = Json::Array;
      if (Take(']')) return array;
      // Items are separated by commas. After a trailing comma, as in ["a",], Value meets ']' and
      // returns nullopt, so trailing commas fail the parse.
      do {
        auto item = Value();
        if (!item) return std::nullopt;
        array.items.push_back(std::move(*item));
      } while (Take(','));
      if (!Take(']')) return std::nullopt;
      return array;
    }
    if (Take('{')) {
      Json object;
      object.kind = Json::Object;
      if (Take('}')) return object;
      do {
        // StringValue does not skip blanks itself, so whitespace before a key must be skipped
        // here.
        Blanks();
        auto key = StringValue();
        if (!key || !Take(':')) return std::nullopt;
        auto value = Value();
        // A key seen twice fails the parse, so no entry may repeat a key.
        if (!value || object.members.count(key->text)) return std::nullopt;
        // keyOrder records the order the keys were read in, which the std::map loses; Entry
        // compares it with kKeys.
        object.keyOrder.push_back(key->text);
        object.members.emplace(key->text, std::move(*value));
      } while (Take(','));
      if (!Take('}')) return std::nullopt;
      return object;
    }
    return std::nullopt;
  }
  // Begins at the opening quote. Bytes from 0x80 up are copied as they are, so UTF-8 text passes
  // through untouched. Raw control characters below 0x20 fail, because JSON requires them to be
  // escaped.
  std::optional<Json> StringValue() {
    if (pos_ >= text_.size() || text_[pos_] != '"') return std::nullopt;
    ++pos_;
    Json value;
    while (pos_ < text_.size()) {
      const char c = text_[pos_++];
      if (c == '"') return value;
      if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;  // must be escaped
      if (c != '\\') {
        value.text += c;
        continue;
      }
      if (pos_ >= text_.size()) return std::nullopt;
      const char e = text_[pos_++];
      const std::map<char, char> simple = {{'"', '"'},  {'\\', '\\'}, {'/', '/'},  {'n', '\n'},
                                           {'r', '\r'}, {'t', '\t'},  {'b', '\b'}, {'f', '\f'}};
      if (auto it = simple.find(e); it != simple.end()) {
        value.text += it->second;
      } else if (e == 'u' && pos_ + 4 <= text_.size()) {
        const auto code = std::stoul(std::string(text_.substr(pos_, 4)), nullptr, 16);
        if (code >= 0x80) return std::nullopt;  // the command escapes control characters only
        value.text += static_cast<char>(code);
        pos_ += 4;
      } else {
        return std::nullopt;
      }
    }
    // Input that ends before the closing quote fails.
    return std::nullopt;
  }

  std::string_view text_;
  size_t pos_ = 0;
};

// The exact keys, in order, that every entry must have. Each key must appear even when its value
// is empty.
const std::vector<std::string> kKeys = {
    "device",  "by_id",  "vendor_id", "product_id", "manufacturer",
    "product", "serial", "com_names", "kind",       "latency_timer_ms"};

// The entry for `device`; fails the test when the array is malformed.
const Json* Entry(const Json& array, const std::string& device) {
  // EXPECT rather than ASSERT lets the search go on after a bad item. Items up to and including
  // the match are checked against kKeys; items after it are not. Returns nullptr when no entry's
  // device equals `device`.
  EXPECT_EQ(array.kind, Json::Array);
  for (const Json& item : array.items) {
    EXPECT_EQ(item.kind, Json::Object);
    EXPECT_EQ(item.keyOrder, kKeys);
    auto it = item.members.find("device");
    if (it != item.members.end() && it->second.text == device) return &item;
  }
  return nullptr;
}

std::vector<std::string> Names(const Json& entry) {
  std::vector<std::string> names;
  // at() throws if com_names is absent. Each name is read as a string.
  for (const Json& name : entry.members.at("com_names").items) names.push_back(name.text);
  return names;
}

class PortsCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder's name includes the process id, so separate test processes get separate folders.
    // TearDown removes it.
    folder_ = fs::temp_directory_path() / ("qnv-ports-cli-" + std::to_string(::getpid()));
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  fs::path folder_;
};

// A simulator's pseudo-terminal in the settings file, a missing adapter and a
// path with characters JSON must escape on the command line.
TEST_F(PortsCommandTest, JsonListsMapEntriesWithTheirKinds) {
  qnv::test::PtyPair pty;
  ASSERT_TRUE(pty.Ok());
  const fs::path settings = folder_ / "qnvdl.INI";
  // The settings file maps COM4 to the pseudo-terminal and COM9 to a path that is replaced further
  // down.
  std::ofstream(settings) << "[Ports]\nCOM4=" << pty.SlavePath() << "\nCOM9=/dev/ttyUSB97\n";
  // A space, quotes, a backslash and a tab: the quotes, backslash and tab must come out escaped
  // for JsonParser to take the path.
  const std::string odd = "/tmp/no \"such\"\\port\tx";

  // "com9" is written in lower case, yet the test expects it to replace the settings file's COM9
  // and to be listed as COM9.
  CliProcess program({"ports", "--json", "--settings", settings.string(), "--port-map",
                      "COM12=" + odd, "--port-map", "com9=/dev/ttyUSB98"});
  ASSERT_TRUE(program.Started());
  ASSERT_EQ(program.WaitAtMost(30), EXIT_OK);

  // The program's whole output must be one JSON document with nothing after it.
  const auto parsed = JsonParser(program.Log()).ParseDocument();
  ASSERT_TRUE(parsed) << program.Log();
  const Json* pseudo = Entry(*parsed, pty.SlavePath());
  ASSERT_NE(pseudo, nullptr) << program.Log();
  EXPECT_EQ(pseudo->members.at("kind").text, "pseudo-terminal");
  // An empty string, not a missing key, since Entry requires all of kKeys in every entry.
  EXPECT_EQ(pseudo->members.at("vendor_id").text, "");
  EXPECT_EQ(pseudo->members.at("latency_timer_ms").text, "");
  EXPECT_EQ(Names(*pseudo), std::vector<std::string>{"COM4"});

  const Json* oddEntry = Entry(*parsed, odd);
  ASSERT_NE(oddEntry, nullptr) << program.Log();
  // A mapped path with no device behind it is listed with kind "missing".
  EXPECT_EQ(oddEntry->members.at("kind").text, "missing");
  EXPECT_EQ(Names(*oddEntry), std::vector<std::string>{"COM12"});

  // The command line's COM9 replaces the settings file's.
  EXPECT_EQ(Entry(*parsed, "/dev/ttyUSB97"), nullptr);
  // The settings file's /dev/ttyUSB97 is gone entirely; only the command line's path is left under
  // COM9.
  const Json* replaced = Entry(*parsed, "/dev/ttyUSB98");
  ASSERT_NE(replaced, nullptr);
  EXPECT_EQ(Names(*replaced), std::vector<std::string>{"COM9"});
}

TEST(PortsJson, EscapesEveryStringKeepsTheKeysInOrderAndStaysValid) {
  platform::SerialDevice device;
  device.device = "/dev/ttyUSB0";
  device.manufacturer = "A \"quoted\" \\ maker\n\x01";
  // Raw UTF-8 bytes pass through JsonParser, so equality shows PortsJson left them unchanged.
  device.product = "Gerät";  // UTF-8 stays as it is
  device.comNames = {"COM3", "COM7"};
  device.kind = platform::PortKind::Usb;
  device.latencyTimerMs = 16;
  const auto parsed = JsonParser(PortsJson({device})).ParseDocument();
  ASSERT_TRUE(parsed) << PortsJson({device});
  const Json* entry = Entry(*parsed, "/dev/ttyUSB0");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->members.at("manufacturer").text, device.manufacturer);
  EXPECT_EQ(entry->members.at("product").text, device.product);
  EXPECT_EQ(Names(*entry), (std::vector<std::string>{"COM3", "COM7"}));
  EXPECT_EQ(entry->members.at("kind").text, "usb");
  // The number comes back as the text "16", since the parser knows only strings.
  EXPECT_EQ(entry->members.at("latency_timer_ms").text, "16");

  // Strings an adapter reports in another encoding: the document stays
  // valid JSON (a strict parser takes it) with the bad bytes replaced.
  device.manufacturer = "\xC4ger\xE4t";
  // Byte 0xFF never occurs in valid UTF-8.
  device.serial = "A\xFF";
  // With exceptions off, nlohmann returns a discarded value for any input it rejects, invalid
  // UTF-8 included.
  const nlohmann::json strict = nlohmann::json::parse(PortsJson({device}), nullptr, false);
  ASSERT_FALSE(strict.is_discarded()) << PortsJson({device});
  // Each bad byte becomes U+FFFD. 0xC4 followed by 'g' starts no valid sequence, so it alone is
  // replaced and "ger" stays. 0xE4 before 't' is replaced the same way.
  EXPECT_EQ(strict[0]["manufacturer"], "\uFFFDger\uFFFDt");
  EXPECT_EQ(strict[0]["serial"], "A\uFFFD");

  const auto empty = JsonParser(PortsJson({})).ParseDocument();
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->items.empty());
}

// Over an empty machine: a hint line, and still success.
TEST_F(PortsCommandTest, NothingFoundIsNoFailure) {
  // None of these folders is created, so discovery finds no device. The settings file maps no
  // ports either.
  platform::DiscoveryRoots roots{(folder_ / "sys").string(), (folder_ / "dev").string(),
                                 (folder_ / "by-id").string(), false};
  const fs::path settings = folder_ / "empty.INI";
  std::ofstream(settings) << "[QuokkaDL]\nUartPort=0\n";
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(RunPortsCommand({"--settings", settings.string()}, out, err, roots), EXIT_OK);
  // rfind at position 0 tests that the output starts with the hint.
  EXPECT_EQ(out.str().rfind("No serial devices found.", 0), 0u) << out.str();

  std::ostringstream jsonOut;
  EXPECT_EQ(RunPortsCommand({"--json", "--settings=" + settings.string()}, jsonOut, err, roots),
            EXIT_OK);
  // In JSON mode, the output is only the empty array, with no hint line.
  EXPECT_EQ(jsonOut.str(), "[]\n");
}

TEST_F(PortsCommandTest, TableHasOneLinePerDevice) {
  platform::DiscoveryRoots roots{(folder_ / "sys").string(), (folder_ / "dev").string(),
                                 (folder_ / "by-id").string(), false};
  const fs::path settings = folder_ / "map.INI";
  std::ofstream(settings) << "[Ports]\nCOM3=/dev/ttyUSB99\nCOM5=/dev/pts/999\n";
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(RunPortsCommand({"--settings", settings.string()}, out, err, roots), EXIT_OK);
  // Columns are as wide as their longest value plus two spaces. "/dev/ttyUSB99" has 13 characters,
  // so DEVICE is padded to 15. The pseudo-terminal row has no description and ends after COM5,
  // with no padding.
  EXPECT_EQ(out.str(),
            "DEVICE         KIND             COM   DESCRIPTION\n"
            "/dev/ttyUSB99  missing          COM3  not present\n"
            "/dev/pts/999   pseudo-terminal  COM5\n");
}

// An FTDI adapter in a sysfs tree of its own: the table names its latency
// timer and its stable name; a by-id map entry reaches it.
TEST_F(PortsCommandTest, TableShowsTheLatencyTimerAndTheStableName) {
  // The sysfs layout: class/tty/ttyUSB0 links to the tty folder, the tty's device link leads to
  // the port folder, and the USB attributes sit in 1-1, two levels above the port.
  const fs::path sys = folder_ / "sys";
  const fs::path usb = sys / "devices/pci0000:00/usb1/1-1";
  const fs::path port = usb / "1-1:1.0/ttyUSB0";
  const fs::path tty = port / "tty/ttyUSB0";
  fs::create_directories(tty);
  fs::create_directories(sys / "class/tty");
  // Resolved from tty/ttyUSB0, "../../../" climbs to 1-1:1.0, then comes back down into the port
  // folder ttyUSB0.
  fs::create_directory_symlink("../../../ttyUSB0", tty / "device");
  fs::create_directory_symlink(fs::relative(tty, sys / "class/tty"), sys / "class/tty/ttyUSB0");
  for (const auto& [name, value] : {std::pair<const char*, const char*>{"idVendor", "0403"},
                                    {"idProduct", "6001"},
                                    {"manufacturer", "FTDI"},
                                    {"product", "FT232R USB UART"},
                                    {"serial", "A9XYZ01"}})
    std::ofstream(usb / name) << value << "\n";
  // latency_timer lives in the port folder, where the device link leads.
  std::ofstream(port / "latency_timer") << "16\n";
  fs::create_directories(folder_ / "dev/by-id");
  // An empty file serves as the device node under the dev root.
  std::ofstream(folder_ / "dev/ttyUSB0");
  const std::string byId =
      (folder_ / "dev/by-id/usb-FTDI_FT232R_USB_UART_A9XYZ01-if00-port0").string();
  // The relative link resolves to dev/ttyUSB0, which makes it the device's stable name.
  fs::create_symlink("../ttyUSB0", byId);

  platform::DiscoveryRoots roots{sys.string(), (folder_ / "dev").string(),
                                 (folder_ / "dev/by-id").string(), false};
  const std::string device = (folder_ / "dev/ttyUSB0").string();
  std::ostringstream out;
  std::ostringstream err;
  const fs::path settings = folder_ / "none.INI";
  std::ofstream(settings) << "[QuokkaDL]\n";
  // COM3 is mapped to the by-id link, not to the device. The expected row shows COM3 on the
  // ttyUSB0 line, so the map entry is resolved through the link.
  EXPECT_EQ(RunPortsCommand({"--settings", settings.string(), "--port-map", "COM3=" + byId}, out,
                            err, roots),
            EXIT_OK);
  EXPECT_NE(out.str().find("  COM3  FTDI FT232R USB UART, 0403:6001, serial A9XYZ01, latency timer "
                           "16 ms, " +
                           byId + "\n"),
            std::string::npos)
      << out.str();
}

TEST_F(PortsCommandTest, WrongWordsAreUsageErrors) {
  // In order: an unknown option, a stray word, a map key that is not COMn, an empty path, a
  // missing value, an absent settings file, and a value on a flag.
  const std::vector<std::vector<std::string>> lines = {
      {"--bogus"},
      {"list"},
      {"--port-map", "ttyUSB0=/dev/ttyUSB0"},
      {"--port-map", "COM3="},
      {"--port-map"},
      {"--settings", (folder_ / "absent.INI").string()},
      {"--json=yes"},
  };
  for (const auto& line : lines) {
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(RunPortsCommand(line, out, err), EXIT_USAGE) << line[0];
    // Each error message starts with the program and command name, and stdout stays empty.
    EXPECT_EQ(err.str().rfind("qnvdl-cli: ports: ", 0), 0u) << err.str();
    EXPECT_TRUE(out.str().empty());
  }
}

}  // namespace
}  // namespace qnv::cli
