/*
 * Writes the whole sample set in three steps that stop at the first failure: the image files and
 * manifest, then the fs_tree folder, then the file-system image packed from that folder, which is
 * why the tree is written before packing.
 */
#include "tools/sample_set.h"

#include <utility>
#include <vector>

#include "fscontent/fs_packer.h"
#include "tools/sample_images.h"

namespace qnv::samples {

SampleSetResult WriteSampleSet(const std::string& dir, const SampleSetOptions& options) {
  SampleSetResult result;
  std::vector<SampleFile> files = AllSamples(options.withEntireFlash);
  if (options.withEntireFlash && options.splitEntireFlash) {
    for (SampleFile& part : EntireFlashParts(files.back())) files.push_back(std::move(part));
  }
  if (!WriteSamples(dir, files, &result.error)) return result;
  const std::string tree = dir + "/fs_tree";
  if (!WriteFileSystemTree(tree, &result.error)) return result;
  PackOptions pack;
  pack.version = "QM48XA FS 1.00";
  pack.release = "SAMPLE-0001";
  const PackResult packed = PackFolder(tree, dir + "/fs.hvz", pack);
  if (!packed.ok) {
    result.error = packed.error;
    return result;
  }
  result.ok = true;
  // Counts every image file written, the split entire-flash parts included.
  result.sampleFiles = files.size();
  return result;
}

}  // namespace qnv::samples
