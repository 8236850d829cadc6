// make_samples: writes the sample image files and their manifest.
#include <cstring>
#include <iostream>
#include <string>

#include "fscontent/fs_packer.h"
#include "tools/sample_images.h"

int main(int argc, char** argv) {
  bool withEntireFlash = true;
  bool splitEntireFlash = false;
  std::string dir;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--without-entire") {
      withEntireFlash = false;
    } else if (arg == "--split-entire") {
      splitEntireFlash = true;
    } else if (arg == "--help" || arg == "-h") {
      std::cout << "Usage: make_samples [--without-entire] [--split-entire] OUTDIR\n"
                   "Writes imgset.img, calset.img, rsrc1.rc1, rsrc2.rc2, manual_nor.img,\n"
                   "manual_nand.img, entire_flash.dmp (44,470,272 bytes) and samples.txt,\n"
                   "which tells where each run of bytes lands in the phone's flash;\n"
                   "also the folder fs_tree and its file-system image pair fs.hvz and\n"
                   "fs.cfg (names in CP1252), as 'qnvdl-cli pack-fs' makes them.\n"
                   "--split-entire also writes the entire-flash image's data bytes and\n"
                   "spare bytes as two files, for comparing with a flashed phone.\n";
      return 0;
    } else if (!arg.empty() && arg[0] == '-') {
      std::cerr << "make_samples: unknown option '" << arg << "'\n";
      return 2;
    } else if (dir.empty()) {
      dir = arg;
    } else {
      std::cerr << "make_samples: only one OUTDIR\n";
      return 2;
    }
  }
  if (dir.empty()) {
    std::cerr << "Usage: make_samples [--without-entire] [--split-entire] OUTDIR\n";
    return 2;
  }
  auto files = qnv::samples::AllSamples(withEntireFlash);
  if (withEntireFlash && splitEntireFlash) {
    for (auto& part : qnv::samples::EntireFlashParts(files.back()))
      files.push_back(std::move(part));
  }
  std::string error;
  if (!qnv::samples::WriteSamples(dir, files, &error)) {
    std::cerr << "make_samples: " << error << "\n";
    return 1;
  }
  const std::string tree = dir + "/fs_tree";
  if (!qnv::samples::WriteFileSystemTree(tree, &error)) {
    std::cerr << "make_samples: " << error << "\n";
    return 1;
  }
  qnv::PackOptions pack;
  pack.version = "QM48XA FS 1.00";
  pack.release = "SAMPLE-0001";
  const qnv::PackResult packed = qnv::PackFolder(tree, dir + "/fs.hvz", pack);
  if (!packed.ok) {
    std::cerr << "make_samples: " << packed.error << "\n";
    return 1;
  }
  std::cout << "make_samples: " << files.size()
            << " sample files, samples.txt, fs_tree with fs.hvz and fs.cfg in " << dir << "\n";
  return 0;
}
