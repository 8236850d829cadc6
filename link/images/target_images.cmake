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
