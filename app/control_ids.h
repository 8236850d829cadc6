#pragma once

#include "session/operator_view.h"  // ViewField

// Numbers of the main window's controls. Every control carries its number
// as objectName and as the property "controlId", so code and tests find
// controls by the same numbers. The core names what it shows (ViewField,
// ItemKey, Cancel); FieldControl and the item controls turn that into these.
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
  PATH_IMGSET = 1007,
  PATH_CALSET = 1010,
  PATH_RSRC1 = 1035,
  PATH_RSRC2 = 1036,
  PATH_HVZ = 1037,
  PATH_ENTIRE_FLASH = 1038,
  PATH_NOR_MANUAL = 1009,
  PATH_NAND_MANUAL = 1014,

  // Manual start address boxes beside "0 x".
  ADDRESS_NOR = 1008,
  ADDRESS_NAND = 1013,

  COM_BOX = 1021,
  BAUD_BOX = 1022,
  BY_UART = 1149,
  BY_USB = 1150,

  START = 1089,
  DOWNLOAD = 1047,
  CANCEL = 1090,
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
  NOR_STATUS = 1118,
  NAND_STATUS = 1119,
  CONNECTION_STATUS = 1117,
  FILE_SIZE = 1103,
  CHECKSUM = 1104,
  FILENAME = 1105,
  UNIT_COUNTER = 1106,
  DOWNLOAD_COUNT = 1012,
  TIME_BOX = 1011,
};

// The item group in group order: the index of a control here is the
// download choice.
inline constexpr int kItemRadios[11] = {
    RADIO_RSRC1,  RADIO_ALL_NAND,     RADIO_RSRC2, RADIO_FILESYSTEM, RADIO_ALL_NOR,    RADIO_IMGSET,
    RADIO_CALSET, RADIO_ALL_NOR_NAND, RADIO_HVZ,   RADIO_NOR_MANUAL, RADIO_NAND_MANUAL};

// The box that shows each field the core fills.
constexpr int FieldControl(ViewField field) {
  switch (field) {
    case ViewField::FileSize:
      return FILE_SIZE;
    case ViewField::Checksum:
      return CHECKSUM;
    case ViewField::FileName:
      return FILENAME;
    case ViewField::UnitCounter:
      return UNIT_COUNTER;
    case ViewField::DownloadCount:
      return DOWNLOAD_COUNT;
    case ViewField::ConnectionStatus:
      return CONNECTION_STATUS;
    case ViewField::NorStatus:
      return NOR_STATUS;
    case ViewField::NandStatus:
      return NAND_STATUS;
  }
  return 0;
}

}  // namespace qnv::app::ctl
