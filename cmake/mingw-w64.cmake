# Cross-builds the Windows programs with Debian's MinGW-w64 (posix threads,
# so std::thread and std::mutex work) and runs their tests under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QNV_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QNV_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QNV_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${QNV_MINGW_PREFIX}-windres)

# Libraries and headers come from the cross root only; programs (cmake's own
# helpers) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${QNV_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(QNV_WINE NAMES wine wine64)
if(QNV_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QNV_WINE})
endif()
