# One test program per folder under tests/ that holds .cpp files (tests/core, tests/formats/flac, ...),
# so a folder's tests build and run on their own.
find_package(GTest REQUIRED)
include(GoogleTest)

file(GLOB_RECURSE BEXO_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/*.cpp)
set(BEXO_TEST_DIRS "")
foreach(src ${BEXO_TEST_SOURCES})
  get_filename_component(dir ${src} DIRECTORY)
  list(APPEND BEXO_TEST_DIRS ${dir})
endforeach()
list(REMOVE_DUPLICATES BEXO_TEST_DIRS)

add_library(bexo_testsupport STATIC ${CMAKE_SOURCE_DIR}/tests/support/TestSupport.cc)
target_include_directories(bexo_testsupport PUBLIC ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(bexo_testsupport PUBLIC bexo_cli_lib GTest::gtest GTest::gmock)
target_compile_definitions(bexo_testsupport PUBLIC
  BEXO_CORPUS_DIR="${BEXO_CORPUS_DIR}"
  BEXO_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
  BEXO_TAG_EXE="$<TARGET_FILE:bexo-tag>")

foreach(dir ${BEXO_TEST_DIRS})
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR}/tests ${dir})
  string(REPLACE "/" "_" name "test_${rel}")
  file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(rel MATCHES "^ui")
    if(NOT BEXO_BUILD_UI)
      continue()
    endif()
    add_executable(${name} ${srcs})
    target_link_libraries(${name} PRIVATE bexo_testsupport bexo_ui GTest::gtest_main)
    # Window tests may run the desktop program itself (its command-line faces).
    add_dependencies(${name} bexo)
    target_compile_definitions(${name} PRIVATE BEXO_APP_EXE="$<TARGET_FILE:bexo>")
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  else()
    add_executable(${name} ${srcs})
    target_link_libraries(${name} PRIVATE bexo_testsupport GTest::gtest_main)
    add_dependencies(${name} bexo-tag)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
  endif()
endforeach()

# Every fuzz target also builds as a plain program that replays its regression inputs
# (fuzz/regressions/<name>/) and the reference audio files, so CI runs them in every build.
file(GLOB BEXO_FUZZ_TARGETS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/*.cpp)
foreach(src ${BEXO_FUZZ_TARGETS})
  get_filename_component(name ${src} NAME_WE)
  add_executable(fuzzreplay_${name} ${src} ${CMAKE_SOURCE_DIR}/fuzz/support/ReplayMain.cpp)
  target_link_libraries(fuzzreplay_${name} PRIVATE bexo_model)
  add_test(NAME fuzzreplay.${name}
           COMMAND fuzzreplay_${name} ${CMAKE_SOURCE_DIR}/fuzz/regressions/${name} ${BEXO_CORPUS_DIR})
endforeach()
