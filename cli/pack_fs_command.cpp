/*
 * Parses the words after "pack-fs", packs the folder into the output pair through PackFolder, and
 * reports either the counts on `out` or the failure on `err`, returning an exit status. Messages
 * pass through VisibleName before reaching the terminal.
 */
#include "cli/pack_fs_command.h"

#include <filesystem>
#include <ostream>

#include "cli/exit_codes.h"
#include "fscontent/fs_packer.h"
#include "platform/path_text.h"
#include "session/plain_log_text.h"

namespace qnv::cli {

int RunPackFsCommand(const std::vector<std::string>& args, const std::string& codePage,
                     std::ostream& out, std::ostream& err) {
  auto usage = [&err](const std::string& message) {
    err << "qnvdl-cli: pack-fs: " << VisibleName(message)
        << "\nUsage: qnvdl-cli pack-fs FOLDER OUT.hvz [--version TEXT] [--release TEXT]"
           " [--code-page CP]\n";
    return EXIT_USAGE;
  };
  PackOptions options;
  // The stored code page is only the default; a later --code-page replaces it, and the last one
  // given wins.
  if (!codePage.empty()) options.codePage = codePage;
  std::vector<std::string> paths;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--version" || arg == "--release" || arg == "--code-page") {
      if (i + 1 >= args.size()) return usage(arg + " needs a value");
      // The next word is taken as the value even when it starts with '-'.
      const std::string& value = args[++i];
      if (arg == "--version") {
        options.version = value;
      } else if (arg == "--release") {
        options.release = value;
      } else {
        options.codePage = value;
      }
    } else if (arg.size() > 1 && arg[0] == '-') {
      return usage("unknown option '" + arg + "'");
    } else {
      paths.push_back(arg);
    }
  }
  if (paths.size() != 2) return usage("needs a FOLDER and an OUT.hvz");

  const PackResult result = PackFolder(paths[0], paths[1], options);
  if (!result.ok) {
    // Names from the folder may hold any byte: shown on one line, with no
    // control character reaching the terminal.
    err << "qnvdl-cli: pack-fs: " << VisibleName(result.error) << "\n";
    // A failed write is 1; anything else PackFolder refuses is 4.
    return result.writeFailed ? EXIT_OPERATION_FAILED : EXIT_CHECK_REFUSED;
  }
  out << "pack-fs: "
      << VisibleName(platform::PathText(platform::PathFromText(paths[1]).replace_extension(".hvz")))
      << " and .cfg: " << result.directories << " folders, " << result.files << " files, "
      << result.imageBytes << " bytes\n";
  return EXIT_OK;
}

}  // namespace qnv::cli
