#include "jobs/image_info.h"

#include <cstdio>
#include <fstream>

#include "jobs/file_info.h"
#include "jobs/job_context.h"

namespace qnv {
namespace {

constexpr std::streamoff kBuildMarkOffset = 132;
constexpr size_t kBuildTextLength = 235;

struct InfoTraits {
  std::string JobContext::*path;
  const char* notSelected;
  const char* openFailed;
  const char* caption;
};

InfoTraits Traits(InfoButton button) {
  switch (button) {
    case InfoButton::ImageSet:
      return {&JobContext::m_strImageFileName, "imgset file not selected", "Image File open Error",
              "Build Information"};
    case InfoButton::Calset:
      return {&JobContext::m_strParamDepFileName, "Calset file not selected",
              "Calset File open Error", "Calset Information"};
    case InfoButton::Rsrc1:
      return {&JobContext::m_strRscrFileName, "Rsrc file not selected", "Rsrc File open Error",
              "Rsrc Information"};
    case InfoButton::Rsrc2:
      return {&JobContext::m_strRscr2FileName, "Rsrc2 file not selected", "Rsrc2 File open Error",
              "Rsrc2 Information"};
    case InfoButton::FileSystem:
    default:
      return {&JobContext::m_strFactoryFSFileName, "FactoryFS file not selected",
              "FactoryFS File open Error", "FactoryFS Information"};
  }
}

}  // namespace

std::optional<std::string> ReadBuildInformation(const std::string& path, bool* opened) {
  std::ifstream file(path, std::ios::binary);
  if (opened != nullptr) *opened = static_cast<bool>(file);
  if (!file) return std::nullopt;
  unsigned char mark[4] = {};
  file.seekg(kBuildMarkOffset);
  file.read(reinterpret_cast<char*>(mark), 4);
  if (file.gcount() != 4 || mark[0] != 0xCC || mark[1] != 0xAE || mark[2] != 0xCE ||
      mark[3] != 0xAA) {
    return std::nullopt;
  }
  char text[kBuildTextLength] = {};
  file.read(text, static_cast<std::streamsize>(kBuildTextLength));
  const size_t got = static_cast<size_t>(file.gcount());
  size_t length = 0;
  while (length < got && text[length] != '\0') ++length;
  return std::string(text, length);
}

void ShowImageInfo(JobContext& ctx, InfoButton button) {
  if (ctx.view == nullptr) return;
  OperatorView& view = *ctx.view;
  const InfoTraits traits = Traits(button);
  const std::string& path = ctx.*(traits.path);
  if (path.empty()) {
    view.ShowAppMessage(traits.notSelected);
    return;
  }
  if (button == InfoButton::ImageSet) {
    bool opened = false;
    const std::optional<std::string> text = ReadBuildInformation(path, &opened);
    if (!opened) {
      view.ShowAppMessage(traits.openFailed);
      return;
    }
    view.ShowMessage(text ? *text : std::string("Invalid imgset file"), traits.caption);
    return;
  }
  const std::optional<FileSum> sum = ComputeFileSum(path);
  if (!sum) {
    view.ShowAppMessage(traits.openFailed);
    return;
  }
  char text[96];
  std::snprintf(text, sizeof text, "File size : %d byte\r\nChecksum : 0x%x",
                static_cast<int>(sum->size), sum->sum);
  view.ShowMessage(text, traits.caption);
}

}  // namespace qnv
