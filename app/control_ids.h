#pragma once

#include "session/operator_view.h"

// Numbers of the main window's controls. Every control carries its number
// as objectName and as the property "controlId", so code and tests find
// controls by the same numbers the core uses. A number the core addresses is
// defined once, in the core's ControlId; the others belong to the window alone.
namespace qnv::app::ctl {

inline constexpr char kIdProperty[] = "controlId";

enum : int {
  EXIT = 1,  // hidden default button: Enter closes the window

  // Download-item radio group, in group order (index 0..10).
  RADIO_RSRC1 = 1069,
  RADIO_ALL_NAND = 1070,
  RADIO_RSRC2 = 1071,
  RADIO_FILESYSTEM = 1072,
  RADIO_ALL_NOR = 1075,
  RADIO_IMGSET = 1076,
  RADIO_CALSET = 1079,
  RADIO_ALL_NOR_NAND = 1102,
  RADIO_HVZ = 1073,
  RADIO_NOR_MANUAL = 1080,
  RADIO_NAND_MANUAL = 1081,

  // Area buttons (file choosers) and the other choosers.
  IMGSET = 1001,
  CALSET = 1004,
  RSRC1 = 1042,
  RSRC2 = 1043,
  FILESYSTEM = 1044,
  HVZ_DOWNLOAD = 1045,
  NOR_CHOOSE_FILE = 1003,
  NAND_CHOOSE_FILE = 1005,

  INFO_IMGSET = 1126,
  INFO_CALSET = 1134,
  INFO_RSRC1 = 1131,
  INFO_RSRC2 = 1132,
  INFO_HVZ = 1133,

  // Path boxes.
  PATH_IMGSET = IDC_PATH_IMGSET,
  PATH_CALSET = IDC_PATH_CALSET,
  PATH_RSRC1 = IDC_PATH_RSRC1,
  PATH_RSRC2 = IDC_PATH_RSRC2,
  PATH_HVZ = IDC_PATH_FILESYSTEM,
  PATH_ENTIRE_FLASH = IDC_PATH_ENTIRE_FLASH,
  PATH_NOR_MANUAL = IDC_PATH_MANUAL_NOR,
  PATH_NAND_MANUAL = IDC_PATH_MANUAL_NAND,

  // Manual start address boxes beside "0 x".
  ADDRESS_NOR = 1008,
  ADDRESS_NAND = 1013,

  COM_BOX = 1021,
  BAUD_BOX = 1022,
  BY_UART = 1149,
  BY_USB = 1150,

  START = 1089,
  DOWNLOAD = 1047,
  CANCEL = IDC_CANCEL,
  DISCONNECT = 1092,
  DL_BOOTLOADER = 1125,
  ER_BOOTLOADER = 1129,
  NAND_ERASE = 1060,
  NOR_DUMP = 1002,
  NAND_DUMP = 1046,
  NOR_ALL_SECTORS_ERASE = 1130,
  HVZ_FORMAT = 1061,
  RKD_FORMAT = 1155,
  CHECK_BAD_BLOCK = 1128,
  ABOUT = 1096,
  D583 = 1097,

  INCLUDE_CALSET = 1127,
  AUTO_ALL_DOWNLOAD = 1020,
  REBOOT = 1120,
  INCLUDE_BOOTLOADER = 1135,
  HW_ECC = 1091,
  // Not in the template: reads every written item back (off by default).
  VERIFY_AFTER_WRITE = 1160,
  // Not in the template: "Ports..." beside the COM box, the port map dialog.
  PORTS = 1161,

  LOG = 1065,
  PROGRESS = 1084,
  NOR_STATUS = IDC_NOR_STATUS,
  NAND_STATUS = IDC_NAND_STATUS,
  CONNECTION_STATUS = IDC_CONNECTION_STATUS,
  FILE_SIZE = IDC_FILE_SIZE,
  CHECKSUM = IDC_CHECKSUM,
  FILENAME = IDC_FILENAME,
  UNIT_COUNTER = IDC_UNIT_COUNTER,
  DOWNLOAD_COUNT = IDC_DOWNLOAD_COUNT,
  TIME_BOX = 1011,
};

// The item group in group order: the index of a control here is the
// download choice.
inline constexpr int kItemRadios[11] = {
    RADIO_RSRC1,  RADIO_ALL_NAND,     RADIO_RSRC2, RADIO_FILESYSTEM, RADIO_ALL_NOR,    RADIO_IMGSET,
    RADIO_CALSET, RADIO_ALL_NOR_NAND, RADIO_HVZ,   RADIO_NOR_MANUAL, RADIO_NAND_MANUAL};

}  // namespace qnv::app::ctl
