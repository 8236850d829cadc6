/*
 * Maps each JobStep to the fixed text the station's summary shows for a failed step. Several texts
 * differ from the enumerator names: FileSystemDownload reads "HVZ Format & Download" and
 * NorHvzErase reads "HVZ FORMAT". Anything that compares summary texts must match these strings,
 * not the enumerators.
 */
#include "session/job_outcome.h"

namespace qnv {

const char* JobStepName(JobStep step) {
  switch (step) {
    // None gives the empty string, so a result without a failed step adds no name.
    case JobStep::None:
      return "";
    case JobStep::Connect:
      return "Connect";
    case JobStep::BootloaderDownload:
      return "Bootloader Download";
    case JobStep::NorDriverDownload:
      return "NOR Flash Driver Download";
    case JobStep::NandDriverDownload:
      return "NAND Flash Driver Download";
    case JobStep::ImgsetDownload:
      return "Imgset Download";
    case JobStep::CalsetDownload:
      return "Calset Download";
    case JobStep::Rsrc1Download:
      return "Rsrc1 Download";
    case JobStep::Rsrc2Download:
      return "Rsrc2 Download";
    case JobStep::FileSystemDownload:
      return "HVZ Format & Download";
    case JobStep::EntireFlashDownload:
      return "Entire Flash Download";
    case JobStep::NorManualDownload:
      return "NOR Manual Download";
    case JobStep::NandManualDownload:
      return "NAND Manual Download";
    case JobStep::NorDownload:
      return "NOR Download";
    case JobStep::NandDownload:
      return "NAND Download";
    case JobStep::NorNandDownload:
      return "NOR + NAND";
    case JobStep::NorErase:
      return "NOR erase";
    case JobStep::BootloaderErase:
      return "Bootloader erase";
    case JobStep::NorHvzErase:
      return "HVZ FORMAT";
    case JobStep::NandAllErase:
      return "NAND Flash all erase";
    case JobStep::HvzFormat:
      return "HVZ Format";
    case JobStep::RkdFormat:
      return "RKD Format";
    case JobStep::NorDump:
      return "NOR Flash DUMP";
    case JobStep::NandDump:
      return "NAND Flash DUMP";
    case JobStep::NandPartialErase:
      return "NAND Flash partial erase";
  }
  // Reached only for a value outside the enumerators, such as a cast integer, and it answers ""
  // like None. With no default label, a compiler can warn when a new JobStep lacks a case.
  return "";
}

}  // namespace qnv
