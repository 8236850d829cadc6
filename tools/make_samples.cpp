// make_samples: writes the sample image files and their manifest.
#include <iostream>
#include <string>

#include "tools/sample_set.h"

// Turns the arguments into SampleSetOptions and one OUTDIR and hands them to WriteSampleSet; exits
// 0 on success or help, 2 on a usage error and 1 when writing fails.
int main(int argc, char** argv) {
  qnv::samples::SampleSetOptions options;
  // Unlike the SampleSetOptions default, the entire-flash image is written unless --without-entire
  // is given.
  options.withEntireFlash = true;
  std::string dir;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--without-entire") {
      options.withEntireFlash = false;
    } else if (arg == "--split-entire") {
      // Only takes effect together with the entire-flash image, so --without-entire --split-entire
      // writes no split files.
      options.splitEntireFlash = true;
    } else if (arg == "--help" || arg == "-h") {
      std::cout << "Usage: make_samples [--without-entire] [--split-entire] OUTDIR\n"
                   "Writes imgset.img, calset.img, rsrc1.rc1, rsrc2.rc2, manual_nor.img,\n"
                   "manual_nand.img, entire_flash.dmp (44,470,272 bytes) and samples.txt,\n"
                   "which tells where each run of bytes lands in the phone's flash;\n"
                   "also the folder fs_tree and its file-system image pair fs.hvz and\n"
                   "fs.cfg (names in CP1252), as 'qnvdl-cli pack-fs' makes them.\n"
                   "--split-entire also writes the entire-flash image's data bytes and\n"
                   "spare bytes as two files, for comparing with a flashed phone.\n"
                   "'qnvsim --make-samples' writes the same files.\n";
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
  const qnv::samples::SampleSetResult written = qnv::samples::WriteSampleSet(dir, options);
  if (!written.ok) {
    std::cerr << "make_samples: " << written.error << "\n";
    return 1;
  }
  std::cout << "make_samples: " << written.sampleFiles
            << " sample files, samples.txt, fs_tree with fs.hvz and fs.cfg in " << dir << "\n";
  return 0;
}
