#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "items/download_items.h"

namespace qnv {

struct JobContext;
struct Session;
struct SerialLink;

// What the operator asked of a download job, taken when the button is
// pressed: the job reads these and never the window's boxes.
struct DownloadOptions {
  int choice = -1;                 // the row of the item group that was pressed
  bool withCalset = false;         // "Include Calset Data"
  bool includeBootloader = false;  // the image set carries the boot loader
  bool autoAll = false;            // "Auto All Download"
  bool reboot = false;             // reboot the phone after the write
  bool verify = false;             // read every written item back
};

// The file system item's files as the press took them: the image the
// population reads, its content list and the code page of the list's names.
struct FileSystemFiles {
  std::string imagePath;
  std::string contentListPath;
  std::string codePage;
};

// Builds the phone's file system from `files` through the open job link (the
// HVZ item); true on success. Installed by the front end, which links the
// population; a press copies it into its plan.
using FileSystemPopulator = std::function<bool(Session&, SerialLink&, const FileSystemFiles&)>;

// Checks the HVZ item's image and content list on this PC; false (after
// showing why in the session's view) when they cannot be written to the
// phone. Installed with the population.
using FileSystemCheck = std::function<bool(Session&, const FileSystemFiles&)>;

// What one exchange puts on the line: bytes each way and the fixed pauses
// that go with it (protocol milliseconds).
struct LineLoad {
  uint64_t bytesOut = 0;
  uint64_t bytesIn = 0;
  uint64_t pauseMs = 0;
};

// The file system item's exchange for its files, counted without a phone;
// nothing when the files cannot be read. Installed by the front end, which
// links the population, for the job prediction.
using FileSystemLoadCounter = std::function<std::optional<LineLoad>(const FileSystemFiles&)>;

// One item's write as its step takes it.
struct ItemWrite {
  ItemKey key = ItemKey::ImageSet;
  std::string file;     // what is sent (the population's image for the file system)
  std::string boxPath;  // what the file boxes show
  uint32_t size = 0;    // as the press measured it
  uint32_t address = 0;
  // The file system item only: the population's files, and what builds them.
  FileSystemFiles fileSystem;
  FileSystemPopulator populate;
};

// A DOWNLOAD press (or START with "Auto All Download") that passed its
// checks: every input of its job. The worker's closure owns it.
struct DownloadPlan {
  uint8_t item = 0;  // DownloadItem code
  Flash flash = Flash::Nor;
  DownloadOptions options;
  // Each item's file as the path boxes named it, the population's files, and
  // the sizes the checks measured.
  PerItem<std::string> paths;
  FileSystemFiles fileSystem;
  FileSystemPopulator populate;  // null: the file system item fails with "Error"
  PerItem<uint32_t> sizes;
  // The manual rows' start address, rounded down to its block.
  uint32_t typedAddress = 0;

  // The file the item's job writes.
  const std::string& FileOf(const DownloadItemInfo& info) const;
  // The item's step inputs.
  ItemWrite Write(ItemKey key) const;
  // The item's progress units, counted from its table address.
  int32_t Units(ItemKey key) const;
};

// The file system item's files as the front end chose them.
[[nodiscard]] FileSystemFiles FileSystemFilesOf(const JobContext& ctx);

// A plan with the session's current choices and files, before any check.
[[nodiscard]] DownloadPlan PlanFromChoices(const JobContext& ctx);

}  // namespace qnv
