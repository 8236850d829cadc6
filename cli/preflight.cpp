#include "cli/preflight.h"

#include <string_view>
#include <vector>

#include "fscontent/content_list.h"
#include "fscontent/job_population.h"
#include "fscontent/population.h"
#include "fscontent/population_report.h"
#include "items/choosers.h"
#include "items/image_info.h"
#include "items/item_file_check.h"
#include "platform/code_page.h"

namespace qnv::cli {
namespace {

// One file to check: the item, its path and how the command line named it.
struct NamedFile {
  const DownloadItemInfo* item = nullptr;
  std::string path;
  std::string label;          // "imgset=QM48XA.img", "--imgset QM48XA.img"
  uint32_t typedAddress = 0;  // the manual rows
  bool readOnly = false;      // info: the file is only read
};

// The population's refusals come as the window's message boxes; the first
// one, on one line, is the reason.
class FirstMessage final : public PopulationReport {
 public:
  void AppendLog(std::string_view) override {}
  void SetProgressPosition(int) override {}
  void ShowAppMessage(std::string_view text) override {
    if (!text_.empty()) return;
    for (const char c : text) {
      if (c == '\r') continue;
      text_ += c == '\n' ? std::string("; ") : std::string(1, c);
    }
  }
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};

// The label after the verb: "download imgset=X" names itself "imgset=X".
std::string OperandOf(const Operation& op) {
  const size_t space = op.words.find(' ');
  return space == std::string::npos ? op.words : op.words.substr(space + 1);
}

void AddWholePhoneFiles(const CliOptions& options, int choice, std::vector<NamedFile>* files) {
  for (const ItemKey key : WholePhoneItems(choice, options.includeCalset)) {
    const DownloadItemInfo& item = ItemInfo(key);
    const std::string& path = options.itemFiles[key];
    std::string label = item.commandOption;
    if (!path.empty()) label += " " + path;
    files->push_back({&item, path, label});
  }
}

// Every file of the command line, in the order its operations use them.
std::vector<NamedFile> FilesOf(const CliOptions& options) {
  std::vector<NamedFile> files;
  for (const Operation& op : options.operations) {
    switch (op.kind) {
      case OperationKind::Start:
        if (options.autoAll) AddWholePhoneFiles(options, CHOICE_NONE, &files);
        break;
      case OperationKind::DownloadAll:
        AddWholePhoneFiles(options, op.downloadChoice, &files);
        break;
      case OperationKind::Download:
        files.push_back({&ItemInfo(op.item), op.path, OperandOf(op), op.address});
        break;
      case OperationKind::Info:
        files.push_back({&ItemInfo(op.item), op.path, OperandOf(op), 0, true});
        break;
      default:
        break;
    }
  }
  return files;
}

// The file system's image and the content list beside it, as the population
// will read them.
std::string CheckContentList(const CliOptions& options, const std::string& imagePath) {
  const FileSystemFiles files{imagePath, ContentListPathFor(imagePath), options.codePage};
  ContentList list;
  FirstMessage report;
  if (CheckPopulationFiles(list, PopulationSetupOf(files), report)) return "";
  return report.Text().empty() ? std::string("the content list cannot be used") : report.Text();
}

// Why the file cannot be used, empty when it can.
std::string Reason(const CliOptions& options, const NamedFile& file) {
  if (file.path.empty()) return "no file given";
  if (file.readOnly) return FileFaultText(ExamineReadableFile(file.path));
  const FileVerdict verdict = ExamineItemFile(*file.item, file.path, file.typedAddress);
  if (!verdict.Ok()) return FileFaultText(verdict);
  if (file.item->buildInformation && !options.force &&
      !ReadBuildInformation(file.path, nullptr).has_value()) {
    return "no build information (the mark at byte 132 that every image set carries), so it "
           "may not be an image set; give --force to write it anyway";
  }
  if (file.item->population) return CheckContentList(options, file.path);
  return "";
}

}  // namespace

std::optional<std::string> CheckFilesBeforePhone(const CliOptions& options) {
  for (const NamedFile& file : FilesOf(options)) {
    const std::string reason = Reason(options, file);
    if (!reason.empty()) return file.label + ": " + reason;
  }
  return std::nullopt;
}

}  // namespace qnv::cli
