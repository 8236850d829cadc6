/*
 * Predicts the jobs a command line would run without opening a port, then reports them as text or
 * as JSON fields. PredictRun builds the prediction settings from the cable, speed index, time
 * scale, file-system counter and line queue size, and feeds every operation in turn into one
 * JobPrediction through AddOperation. Steps pile up in that one prediction, so each operation's
 * share is the tail added since the count taken before it. WriteDryRun and PlanFields then walk
 * the resulting OperationPredictions, whose times are sums of their steps. Each
 * OperationPrediction points into the options' operations, so the options must outlive the
 * RunPrediction.
 */
#include "cli/dry_run.h"

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "fscontent/population_load.h"
#include "items/choosers.h"
#include "items/item_file_check.h"
#include "link/baud_code.h"
#include "link/link_mode.h"
#include "platform/path_text.h"
#include "platform/port_discovery.h"
#include "platform/port_names.h"

namespace qnv::cli {
namespace {

// The same 0 stands both for a size that cannot be read and for one above 4294967295 bytes, so a
// zero does not tell the two apart.
uint32_t FileSize(const std::string& path) {
  std::error_code error;
  const uintmax_t size = std::filesystem::file_size(platform::PathFromText(path), error);
  // The checks before the phone refused every file a job cannot take.
  return error || size > UINT32_MAX ? 0 : static_cast<uint32_t>(size);
}

// The plan a DOWNLOAD press (or START's auto-all) hands its job for what
// the command line names: `choice` a whole-flash row, or one item's own.
DownloadPlan PlanOf(const CliOptions& options, int choice) {
  DownloadPlan plan;
  plan.options.choice = choice;
  plan.options.withCalset = options.includeCalset;
  plan.options.autoAll = options.autoAll;
  plan.options.verify = options.verify;
  // Every download item gets a size from its command-line path, and one with no readable file gets
  // 0.
  plan.paths = options.itemFiles;
  for (const DownloadItemInfo& item : DownloadItems()) {
    plan.sizes[item.key] = FileSize(plan.paths[item.key]);
  }
  const std::string& image = options.itemFiles[ItemKey::FileSystem];
  // The file system to count comes from the FileSystem item's image, with that image's content
  // list and the chosen code page.
  plan.fileSystem = {image, ContentListPathFor(image), options.codePage};
  plan.item = ITEM_ALL_IMAGES;
  // Only CHOICE_ALL_NAND predicts NAND; every other choice, CHOICE_NONE included, predicts NOR.
  plan.flash = choice == CHOICE_ALL_NAND ? Flash::Nand : Flash::Nor;
  return plan;
}

// Starts from the whole-flash plan for the item's own choice, then puts the operation's code,
// flash, path and size over it, so the operation's path wins over the command line's file for that
// item.
DownloadPlan ItemPlanOf(const CliOptions& options, const Operation& op) {
  const DownloadItemInfo& item = ItemInfo(op.item);
  DownloadPlan plan = PlanOf(options, item.choice);
  plan.item = item.code;
  plan.flash = item.flash;
  plan.paths[op.item] = op.path;
  plan.sizes[op.item] = FileSize(op.path);
  // A population item also rebuilds the file system from the operation's path rather than from the
  // FileSystem item's file.
  if (item.population) plan.fileSystem = {op.path, ContentListPathFor(op.path), options.codePage};
  // Items without a typed address keep 0 here.
  plan.typedAddress = item.typedAddress ? TypedStartAddress(item, op.address) : 0;
  return plan;
}

// Info adds no steps, so its operation predicts an empty list and 0 seconds.
void AddOperation(JobPrediction& prediction, const CliOptions& options, const Operation& op) {
  switch (op.kind) {
    case OperationKind::Start:
      // With auto-all a start predicts the whole StartAll with a CHOICE_NONE plan; without it,
      // only the connect.
      if (options.autoAll) {
        prediction.StartAll(PlanOf(options, CHOICE_NONE));
      } else {
        prediction.Connect();
      }
      break;
    case OperationKind::Download:
      prediction.Download(ItemPlanOf(options, op));
      break;
    case OperationKind::DownloadAll:
      prediction.Download(PlanOf(options, op.downloadChoice));
      break;
    case OperationKind::Disconnect:
      prediction.Disconnect();
      break;
    case OperationKind::Erase:
      if (op.erase == EraseTarget::Nand) {
        prediction.NandErase();
      } else {
        // Only the Bootloader target passes true; any other non-NAND target passes false.
        prediction.NorAreaErase(op.erase == EraseTarget::Bootloader);
      }
      break;
    case OperationKind::Format:
      prediction.Format(op.format == FormatTarget::Rkd);
      break;
    case OperationKind::Bootloader:
      prediction.BootloaderDownload();
      break;
    case OperationKind::Dump:
      prediction.Dump(op.dumpKind == DumpKind::Nand ? Flash::Nand : Flash::Nor,
                      op.area.to - op.area.from + 1);
      break;
    case OperationKind::EraseNandArea:
      prediction.NandPartialErase();
      break;
    case OperationKind::Info:
      break;  // read on this PC only
  }
}

// 2910336 as "2,910,336".
std::string Grouped(uint64_t number) {
  const std::string digits = std::to_string(number);
  std::string text;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes before each digit that leaves a multiple of three behind it, never before the
    // first: 1000 becomes "1,000", and 999 gets none.
    if (i != 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return text;
}

std::string Seconds(double seconds) {
  char text[32];
  // One decimal, so 12.345 becomes "12.3 s".
  std::snprintf(text, sizeof text, "%.1f s", seconds);
  return text;
}

std::string Hex(uint32_t value) {
  char text[16];
  // Always eight upper-case digits, zero-padded: 4096 gives "0x00001000".
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
  return text;
}

std::string Padded(std::string text, size_t width) {
  // Longer text is never cut, so it pushes the next column right.
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

// The item as the command line names it: "imgset", "nor" ...
std::string CommandWord(ItemKey key) {
  const char* word = ItemInfo(key).commandWord;
  return word != nullptr ? word : "";
}

// What the line holds in flight: more on a pseudo-terminal (a simulated
// phone) than on a serial port.
size_t LineQueueBytes(const std::string& port) {
  // No port, or a name that resolves to no device, falls back to the serial-port size.
  if (port.empty()) return kLineQueueBytes;
  const std::string device = platform::ResolvePortName(port);
  if (device.empty()) return kLineQueueBytes;
  const bool pseudo =
      platform::DescribePortPath(device, {}).kind == platform::PortKind::PseudoTerminal;
  return pseudo ? kPseudoTerminalQueueBytes : kLineQueueBytes;
}

}  // namespace

double OperationPrediction::Seconds() const {
  double seconds = 0;
  for (const PredictedStep& step : steps) seconds += step.Seconds();
  return seconds;
}

double RunPrediction::Seconds() const {
  double seconds = 0;
  for (const OperationPrediction& operation : operations) seconds += operation.Seconds();
  return seconds;
}

RunPrediction PredictRun(const CliOptions& options) {
  PredictionSettings settings;
  settings.linkMode = options.cable == Cable::Uart ? LINK_UART : LINK_USB;
  settings.speed = BaudCodeFromSpeedIndex(options.speedIndex);
  settings.timeScale = options.timeScale;
  settings.countFileSystem = MakeFileSystemLoadCounter();
  settings.lineQueueBytes = LineQueueBytes(options.port);
  JobPrediction prediction(settings);
  RunPrediction run;
  for (const Operation& op : options.operations) {
    // Steps gathered so far, where this operation's own steps will begin.
    const size_t first = prediction.StepCount();
    AddOperation(prediction, options, op);
    OperationPrediction operation;
    // Points into options.operations, which must stay alive as long as the run.
    operation.op = &op;
    operation.steps.assign(prediction.Steps().begin() + static_cast<std::ptrdiff_t>(first),
                           prediction.Steps().end());
    run.operations.push_back(std::move(operation));
  }
  return run;
}

void WriteDryRun(const RunPrediction& prediction, const CliOptions& options, std::ostream& out) {
  // The rate comes from the same speed index as the prediction's settings, so the header matches
  // what was predicted.
  const uint32_t rate = BaudCodeToRate(BaudCodeFromSpeedIndex(options.speedIndex));
  out << "Dry run: no port is opened. Predicted at " << Grouped(rate) << " bit/s over the "
      << (options.cable == Cable::Uart ? "cable (uart)" : "phone's USB port") << ", time scale "
      << options.timeScale << ":\n";
  for (const OperationPrediction& operation : prediction.operations) {
    out << "\n" << Padded(operation.op->words, 48) << " " << Seconds(operation.Seconds()) << "\n";
    for (const PredictedStep& step : operation.steps) {
      // The two-space indent plus 46 columns lines the step times up under the operation's
      // 48-column time.
      out << "  " << Padded(step.name, 46) << " " << Padded(Seconds(step.Seconds()), 9)
          << Grouped(step.bytesOut) << " bytes out\n";
      if (!step.writesItem) continue;
      const DownloadItemInfo& item = ItemInfo(step.item);
      const char* flash = item.flash == Flash::Nor ? "NOR" : "NAND";
      // A population item lists no ranges in the text report, only that it is built file by file.
      if (item.population) {
        out << "    " << flash << " file system built file by file\n";
        continue;
      }
      uint64_t total = 0;
      for (const PlannedRange& range : step.ranges) total += range.bytes;
      out << "    " << CommandWord(step.item) << ": " << Grouped(total) << " bytes";
      if (IsSectionImage(item)) out << " in " << step.ranges.size() << " sections";
      out << "\n";
      for (const PlannedRange& range : step.ranges) {
        // The last byte is inclusive: 0x200 bytes at 0x1000 end at 0x000011FF.
        const uint32_t last = static_cast<uint32_t>(range.address + range.bytes - 1);
        out << "    " << flash << " " << Hex(range.address) << " .. " << Hex(last) << "  "
            << Grouped(range.bytes) << " bytes\n";
      }
    }
  }
  // The total is the sum over all operations, the same as the per-operation figures added up.
  out << "\nPredicted in all: " << Seconds(prediction.Seconds())
      << ", from the phone's boot signal on; the phone's own erase and format time is not in "
         "it.\n";
}

// Unlike the text report, every writing step lists its ranges here, population items included, and
// each step also carries bytes_in.
nlohmann::ordered_json PlanFields(const OperationPrediction& operation) {
  nlohmann::ordered_json steps = nlohmann::ordered_json::array();
  for (const PredictedStep& step : operation.steps) {
    nlohmann::ordered_json fields = {{"step", step.name},
                                     {"predicted_s", step.Seconds()},
                                     {"bytes_out", step.bytesOut},
                                     {"bytes_in", step.bytesIn}};
    if (step.writesItem) {
      const DownloadItemInfo& item = ItemInfo(step.item);
      fields["item"] = CommandWord(step.item);
      fields["flash"] = item.flash == Flash::Nor ? "nor" : "nand";
      nlohmann::ordered_json ranges = nlohmann::ordered_json::array();
      for (const PlannedRange& range : step.ranges) {
        ranges.push_back({{"address", range.address}, {"bytes", range.bytes}});
      }
      fields["ranges"] = ranges;
    }
    steps.push_back(fields);
  }
  return {
      {"operation", operation.op->words}, {"predicted_s", operation.Seconds()}, {"steps", steps}};
}

}  // namespace qnv::cli
