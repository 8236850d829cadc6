# qnv_add_test(NAME SOURCES a.cpp b.cpp LIBS lib1 lib2 [LABELS l1 l2])
# One GoogleTest executable; every test case is registered with CTest, with
# the labels given (`end-to-end`: runs against the phone simulator, the
# stress script runs those).
# Each build tree gets a temporary folder of its own (GoogleTest's TempDir()
# reads TEST_TMPDIR), so two checkouts running their tests at the same time
# never share the fixed folder names, port links and lock names of a test.
# It is short: socket paths in it must stay under the system's limit.
string(MD5 QNV_BUILD_TREE_HASH "${CMAKE_BINARY_DIR}")
string(SUBSTRING "${QNV_BUILD_TREE_HASH}" 0 10 QNV_BUILD_TREE_HASH)
set(QNV_TEST_TMPDIR "/tmp/qnv-tests-${QNV_BUILD_TREE_HASH}")
file(MAKE_DIRECTORY "${QNV_TEST_TMPDIR}")

function(qnv_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  include(GoogleTest)
  set(properties TIMEOUT 300 ENVIRONMENT "TEST_TMPDIR=${QNV_TEST_TMPDIR}")
  if(ARG_LABELS)
    list(APPEND properties LABELS "${ARG_LABELS}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
endfunction()
