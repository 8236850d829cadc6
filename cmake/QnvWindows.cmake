# Settings of the Windows build (the `windows` preset, cmake/mingw-w64.cmake).
# Only what runs on a service bench is built: the core, the command line and
# the core's tests. The window, the simulator, the benchmarks and the
# package for Debian stay on Linux.

# Windows 10 and later: the console's virtual-terminal mode and the wide
# file calls the platform layer uses.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE
                        WIN32_LEAN_AND_MEAN NOMINMAX)

# One program with nothing beside it: the C and C++ runtimes and the threads
# library are linked in, so no MinGW DLL has to be shipped.
add_link_options(-static -static-libgcc -static-libstdc++)
set(ZLIB_USE_STATIC_LIBS ON)

# The header-only libraries are Debian's, in /usr/include, which the cross
# compiler must not see whole (glibc's headers are there too). A folder of
# links offers it just these.
set(QNV_HOST_HEADERS ${PROJECT_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${QNV_HOST_HEADERS})
file(CREATE_LINK /usr/include/SimpleIni.h ${QNV_HOST_HEADERS}/SimpleIni.h SYMBOLIC)
file(CREATE_LINK /usr/include/nlohmann ${QNV_HOST_HEADERS}/nlohmann SYMBOLIC)
add_library(qnv_host_headers INTERFACE)
target_include_directories(qnv_host_headers SYSTEM INTERFACE ${QNV_HOST_HEADERS})
add_library(nlohmann_json::nlohmann_json ALIAS qnv_host_headers)

# GoogleTest from Debian's source package, built with the cross compiler.
if(QNV_BUILD_TESTS)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  foreach(lib gtest gtest_main gmock gmock_main)
    if(TARGET ${lib} AND NOT TARGET GTest::${lib})
      add_library(GTest::${lib} ALIAS ${lib})
    endif()
  endforeach()
endif()
