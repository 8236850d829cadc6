// The dry run of qnvdl-cli: its plan and predicted time without a port, and
// the plan's bytes against what the simulated phone really takes.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/exit_codes.h"
#include "sim/simulator.h"
#include "tests/cli/cli_process.h"
#include "tests/cli/event_lines.h"
#include "tools/sample_images.h"

namespace qnv::cli {
namespace {

namespace fs = std::filesystem;

// Generous: a busy machine may be slow to run even the quickest job.
constexpr double kBound = 120.0;

class CliDryRun : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) /
           (std::string("qnv_dry_run_") + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    std::string error;
    ASSERT_TRUE(samples::WriteSamples(dir_.string(), samples::AllSamples(false), &error)) << error;
    ASSERT_TRUE(samples::WriteFileSystemTree((dir_ / "tree").string(), &error)) << error;
    ASSERT_EQ(Run({"pack-fs", (dir_ / "tree").string(), File("fs.hvz")}).status, EXIT_OK);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string File(const char* name) const { return (dir_ / name).string(); }

  struct Ran {
    int status = -1;
    std::string log;
  };
  // Runs the program with its locks in the test's folder, where no other
  // test's link of the same name meets them.
  Ran Run(const std::vector<std::string>& args) const {
    CliProcess cli(
        args, {.withErrors = true, .setEnv = {"QNVDL_PORT=", "QNVDL_LOCK_DIR=" + dir_.string()}});
    Ran ran;
    ran.status = cli.WaitAtMost(kBound);
    ran.log = cli.Log();
    return ran;
  }

  // The whole-phone files, as the options name them.
  std::vector<std::string> WholePhone() const {
    return {"--imgset", File("imgset.img"), "--rsrc1", File("rsrc1.rc1"),
            "--rsrc2",  File("rsrc2.rc2"),  "--fs",    File("fs.hvz")};
  }

  fs::path dir_;
};

// Without any port: the image set's sections with their addresses and
// bytes, the steps and a total, status 0. A file the checks refuse is
// refused as in a real run.
TEST_F(CliDryRun, PrintsThePlanWithoutAPort) {
  const samples::SampleFile imageSet = samples::ImageSetSample();
  const Ran ran = Run({"--speed", "921K", "--dry-run", "start", "download",
                       "imgset=" + File("imgset.img"), "disconnect"});
  ASSERT_EQ(ran.status, EXIT_OK) << ran.log;
  uint64_t total = 0;
  for (const samples::Placement& p : imageSet.placements) {
    char line[96];
    std::snprintf(line, sizeof line, "NOR 0x%08X .. 0x%08X", p.flashAddress,
                  p.flashAddress + p.length - 1);
    EXPECT_NE(ran.log.find(line), std::string::npos) << line << "\n" << ran.log;
    total += p.length;
  }
  const std::string sections = " in " + std::to_string(imageSet.placements.size()) + " sections";
  EXPECT_NE(ran.log.find(sections), std::string::npos) << ran.log;
  for (const char* step : {"Connect", "NOR Flash Driver Download", "Imgset Download"}) {
    EXPECT_NE(ran.log.find(step), std::string::npos) << step << "\n" << ran.log;
  }
  EXPECT_NE(ran.log.find("Predicted in all: "), std::string::npos) << ran.log;
  EXPECT_EQ(ran.log.find("Try to open"), std::string::npos) << ran.log;

  const Ran refused = Run({"--dry-run", "start", "download", "imgset=" + File("no-such.img")});
  EXPECT_EQ(refused.status, EXIT_CHECK_REFUSED) << refused.log;
  EXPECT_EQ(refused.log.find("Dry run"), std::string::npos) << refused.log;
}

// The predicted time: the line's speed shortens the bytes' part only, the
// time scale the pauses' part only.
TEST_F(CliDryRun, SpeedAndTimeScaleMoveTheirOwnPart) {
  auto predicted = [this](const std::string& speed, const std::string& scale) {
    const std::string events = File("plan.jsonl");
    const Ran ran = Run({"--speed", speed, "--time-scale", scale, "--dry-run", "--events", events,
                         "start", "download", "rsrc1=" + File("rsrc1.rc1")});
    EXPECT_EQ(ran.status, EXIT_OK) << ran.log;
    const std::vector<nlohmann::json> results = test::OfKind(test::ReadEvents(events), "result");
    EXPECT_EQ(results.size(), 1u);
    if (results.empty()) return 0.0;
    EXPECT_EQ(results[0]["dry_run"], true);
    return results[0]["predicted_s"].get<double>();
  };
  // With the pauses all but gone, the speeds differ by rsrc1's bytes on
  // the wire: 202,752 bytes take 17.6 s at 115K and 2.2 s at 921K (the NAND
  // driver goes at 115K either way).
  const double slow = predicted("115K", "0.001");
  const double fast = predicted("921K", "0.001");
  EXPECT_NEAR(slow - fast, 202752 * 10.0 * (1.0 / 115200 - 1.0 / 921600), 0.05);
  // The pauses' part scales with the time scale and nothing else does.
  const double whole = predicted("921K", "1");
  const double half = predicted("921K", "0.5");
  const double quarter = predicted("921K", "0.25");
  EXPECT_GT(whole - half, 5.0);
  EXPECT_NEAR(whole - half, 2 * (half - quarter), 0.01);
}

// Each job's plan puts on the wire exactly the bytes the phone takes in a
// real run, and the real run's result event carries the prediction.
TEST_F(CliDryRun, PlannedBytesAreTheBytesThePhoneTakes) {
  const std::vector<std::string> whole = WholePhone();
  const struct {
    const char* name;
    std::vector<std::string> words;
  } cases[] = {
      {"image set", {"start", "download", "imgset=" + File("imgset.img")}},
      {"manual NOR", {"start", "download", "nor@0x1800000=" + File("manual_nor.img")}},
      {"rsrc1 after the image set",
       {"start", "download", "imgset=" + File("imgset.img"), "download",
        "rsrc1=" + File("rsrc1.rc1")}},
      {"file system", {"start", "download", "fs=" + File("fs.hvz")}},
      {"NOR + NAND", {"--yes", "start", "download", "nor+nand"}},
      {"auto all", {"--auto-all", "start", "disconnect"}},
      {"erase and format",
       {"--yes", "start", "erase", "nand", "format", "hvz", "erase", "bootloader"}},
      {"dump", {"start", "dump", "nand", "50000", "7FFFF", File("out.dmp")}},
  };
  for (const bool usb : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (usb ? " over USB" : " over the cable"));
      sim::SimOptions options;
      options.cable = usb ? sim::Cable::Usb : sim::Cable::Uart;
      options.usbAppearMs = 300;
      // The USB port comes and goes with the phone; the link stays.
      options.linkPath = File("phone");
      sim::Simulator phone(options);
      std::string error;
      ASSERT_TRUE(phone.Start(&error)) << error;
      // How much the line holds in flight depends on what the port is, and
      // a USB port that has not appeared yet cannot say: both runs must see
      // it there.
      if (usb) {
        ASSERT_TRUE(phone.WaitFor(
            [&](const sim::EventLog&) { return fs::exists(options.linkPath); }, kBound * 1000));
      }
      std::vector<std::string> args = {
          "--port", options.linkPath, "--cable", usb ? "usb" : "uart", "--speed",
          "921K",   "--time-scale",   "0.05",    "--no-progress"};
      args.insert(args.end(), whole.begin(), whole.end());
      args.insert(args.end(), c.words.begin(), c.words.end());

      std::vector<std::string> dry = args;
      const std::string planPath = File("plan.jsonl");
      dry.insert(dry.begin(), {"--dry-run", "--events", planPath});
      const Ran planned = Run(dry);
      ASSERT_EQ(planned.status, EXIT_OK) << planned.log;
      uint64_t plannedBytes = 0;
      double plannedSeconds = 0;
      for (const nlohmann::json& plan : test::OfKind(test::ReadEvents(planPath), "plan")) {
        plannedSeconds += plan["predicted_s"].get<double>();
        for (const nlohmann::json& step : plan["steps"])
          plannedBytes += step["bytes_out"].get<uint64_t>();
      }

      std::vector<std::string> real = args;
      const std::string runPath = File("run.jsonl");
      real.insert(real.begin(), {"--events", runPath});
      const Ran ran = Run(real);
      ASSERT_EQ(ran.status, EXIT_OK) << ran.log;
      // The last frames of a job get no answer: the tool may end before the
      // phone has read them.
      phone.WaitFor(
          [&](const sim::EventLog&) {
            return phone.BytesIn() >= static_cast<int64_t>(plannedBytes);
          },
          kBound * 1000);
      EXPECT_EQ(static_cast<int64_t>(plannedBytes), phone.BytesIn());
      const std::vector<nlohmann::json> results = test::OfKind(test::ReadEvents(runPath), "result");
      ASSERT_EQ(results.size(), 1u);
      EXPECT_DOUBLE_EQ(results[0]["predicted_s"].get<double>(), plannedSeconds);
      EXPECT_NE(ran.log.find("Predicted "), std::string::npos) << ran.log;
    }
  }
}

}  // namespace
}  // namespace qnv::cli
