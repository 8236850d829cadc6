# The six programs the downloader uploads into the phone's RAM, as
# "symbol|file|length|load address" (load address "-" for the boot loader,
# which has no header). Every image with a header starts with two big-endian
# words: the load address, then the number of bytes after the header.
set(QNV_TARGET_IMAGES
  "UsbFlashLoaderImage|usb_flash_loader.img|387644|06200000"
  "NorDriverImage|nor_driver.img|8512|08400800"
  "NandDriverImage|nand_driver.img|333116|06100000"
  "PrebootImage|preboot.img|2056|08400800"
  "BootloaderImage|bootloader.img|54292|-"
  "SpeedStageImage|speed_stage.img|7076|08400800"
)

# Stops the configure step with a clear message unless `dir` holds all six
# images with the expected lengths and headers.
function(qnv_check_target_images dir)
  set(problems "")
  foreach(entry IN LISTS QNV_TARGET_IMAGES)
    string(REPLACE "|" ";" fields "${entry}")
    list(GET fields 1 file)
    list(GET fields 2 length)
    list(GET fields 3 address)
    set(path "${dir}/${file}")
    if(NOT EXISTS "${path}" OR IS_DIRECTORY "${path}")
      string(APPEND problems "\n  ${file}: missing")
      continue()
    endif()
    file(SIZE "${path}" size)
    if(NOT size EQUAL length)
      string(APPEND problems "\n  ${file}: ${size} bytes, expected ${length}")
      continue()
    endif()
    if(NOT address STREQUAL "-")
      math(EXPR after "${length} - 8" OUTPUT_FORMAT HEXADECIMAL)
      string(REGEX REPLACE "^0x" "" after "${after}")
      string(LENGTH "${after}" n)
      while(n LESS 8)
        string(PREPEND after "0")
        math(EXPR n "${n} + 1")
      endwhile()
      string(TOLOWER "${address}${after}" expected)
      file(READ "${path}" header LIMIT 8 HEX)
      if(NOT header STREQUAL expected)
        string(APPEND problems
          "\n  ${file}: header ${header}, expected ${expected} (load address, bytes after header)")
      endif()
    endif()
  endforeach()
  if(problems)
    message(FATAL_ERROR "Target images in ${dir} do not match the phone's programs:${problems}")
  endif()
endfunction()

# Writes `output`, a C++ header with the table above as constants
# (kTargetImageFacts and one k<symbol>Facts per image), so the program and
# its tests read the lengths and headers from here and nowhere else.
function(qnv_write_target_image_table output)
  set(named "")
  set(rows "")
  foreach(entry IN LISTS QNV_TARGET_IMAGES)
    string(REPLACE "|" ";" fields "${entry}")
    list(GET fields 0 symbol)
    list(GET fields 1 file)
    list(GET fields 2 length)
    list(GET fields 3 address)
    if(address STREQUAL "-")
      set(facts "\"${symbol}\", \"${file}\", ${length}, false, 0")
    else()
      set(facts "\"${symbol}\", \"${file}\", ${length}, true, 0x${address}")
    endif()
    string(APPEND named "inline constexpr TargetImageFacts k${symbol}Facts{${facts}};\n")
    string(APPEND rows "    k${symbol}Facts,\n")
  endforeach()
  file(CONFIGURE OUTPUT "${output}" CONTENT
"// Generated from link/images/target_images.cmake; do not edit.
#pragma once

#include <cstdint>

namespace qnv {

// One program the downloader uploads into the phone's RAM, as the phone
// expects it: its length and, for all but the boot loader, the 8-byte header
// (load address, then the number of bytes after the header, big-endian).
struct TargetImageFacts {
  const char* symbol;  // name of its LoaderImage object
  const char* fileName;
  uint32_t length;  // whole image, header included
  bool hasHeader;
  uint32_t loadAddress;  // when hasHeader
};

${named}
inline constexpr TargetImageFacts kTargetImageFacts[] = {
${rows}};

}  // namespace qnv
" @ONLY)
endfunction()
