#pragma once

#include <cstddef>
#include <string>

// The whole set of sample files in one folder, as make_samples and
// "qnvsim --make-samples" write it: what a demo, a test or a reader of the
// manual needs to flash the simulator without real images.
namespace qnv::samples {

struct SampleSetOptions {
  // Also entire_flash.dmp (44,470,272 bytes).
  bool withEntireFlash = false;
  // With the entire-flash image, also its data bytes and its spare bytes as
  // two files (entire_flash.data, entire_flash.spare).
  bool splitEntireFlash = false;
};

struct SampleSetResult {
  bool ok = false;
  size_t sampleFiles = 0;  // image files written, samples.txt and the tree not counted
  std::string error;       // names the file and why it could not be written
};

// Writes into dir (created when missing): imgset.img, calset.img, rsrc1.rc1,
// rsrc2.rc2, manual_nor.img, manual_nand.img (and the entire-flash files when
// asked), samples.txt telling where each run of bytes lands in the flash, the
// folder fs_tree (an earlier one there is replaced) and its file-system image
// pair fs.hvz and fs.cfg, as "qnvdl-cli pack-fs" makes it.
SampleSetResult WriteSampleSet(const std::string& dir, const SampleSetOptions& options);

}  // namespace qnv::samples
