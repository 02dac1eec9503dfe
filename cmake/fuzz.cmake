# libFuzzer targets, one per reader: fuzz/<name>.cpp becomes fuzz_<name>.
# Configure with the "fuzz" preset (clang).
# The libraries under test carry the coverage instrumentation too, or the fuzzer runs blind.
target_compile_options(bexo_core PRIVATE -fsanitize=fuzzer-no-link)
target_compile_options(bexo_taglib PRIVATE -fsanitize=fuzzer-no-link)
target_compile_options(bexo_model PRIVATE -fsanitize=fuzzer-no-link)
file(GLOB BEXO_FUZZ_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/*.cpp)
foreach(src ${BEXO_FUZZ_SOURCES})
  get_filename_component(name ${src} NAME_WE)
  add_executable(fuzz_${name} ${src})
  target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  # bexo_model brings the tag library and the collection files.
  target_link_libraries(fuzz_${name} PRIVATE bexo_model)
endforeach()
