# zentavo_add_fuzzer(NAME name SOURCES src... [LINK lib...]): one libFuzzer
# target, its entry point LLVMFuzzerTestOneInput.
#
# With ZENTAVO_FUZZ=ON (clang) it is a real fuzzer, linked with
# -fsanitize=fuzzer; scripts/fuzz.sh runs it from its seed corpus.
# Otherwise it is a replay program that feeds every file of the seed corpus
# (tests/fuzz/corpus/NAME) and of the regression corpus
# (tests/fuzz/regressions/NAME) to the target once, so every test pass runs
# the inputs that once crashed.
#
# Either way ctest replays both corpora (test fuzz_replay_NAME).
function(zentavo_add_fuzzer)
  cmake_parse_arguments(F "" "NAME" "SOURCES;LINK" ${ARGN})
  if(NOT F_NAME OR NOT F_SOURCES)
    message(FATAL_ERROR "zentavo_add_fuzzer needs NAME and SOURCES")
  endif()
  set(corpus ${ZENTAVO_FUZZ_DIR}/corpus/${F_NAME})
  set(regressions ${ZENTAVO_FUZZ_DIR}/regressions/${F_NAME})
  add_executable(${F_NAME} ${F_SOURCES})
  target_link_libraries(${F_NAME} PRIVATE ${F_LINK})
  set_target_properties(${F_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  if(ZENTAVO_FUZZ)
    target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
    # libFuzzer runs each file once and exits with -runs=0.
    set(replay $<TARGET_FILE:${F_NAME}> -runs=0)
    set_property(GLOBAL APPEND PROPERTY ZENTAVO_FUZZERS ${F_NAME})
  else()
    target_sources(${F_NAME} PRIVATE ${ZENTAVO_FUZZ_DIR}/ReplayMain.cpp)
    set(replay $<TARGET_FILE:${F_NAME}>)
  endif()
  # Rechecked at every build, so that an input added to a new regression
  # folder is replayed without configuring again by hand.
  file(GLOB regression_inputs CONFIGURE_DEPENDS ${regressions}/*)
  set(dirs ${corpus})
  if(regression_inputs)
    list(APPEND dirs ${regressions})
  endif()
  add_test(NAME fuzz_replay_${F_NAME} COMMAND ${replay} ${dirs})
  set_tests_properties(fuzz_replay_${F_NAME} PROPERTIES TIMEOUT 300)
endfunction()

# Writes the names of the fuzzers into fuzzers.txt in the build tree, one a
# line, for scripts/fuzz.sh. Call once, after every zentavo_add_fuzzer.
function(zentavo_write_fuzzer_list)
  get_property(names GLOBAL PROPERTY ZENTAVO_FUZZERS)
  list(JOIN names "\n" text)
  file(WRITE ${CMAKE_BINARY_DIR}/fuzzers.txt "${text}\n")
endfunction()
