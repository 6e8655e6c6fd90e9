# lumo_library(NAME SOURCES ... [DEPS ...]) — one static library of the engine; its folder's parent
# (src/) is the include root, so headers are included as "records/records.h".
function(lumo_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

set(LUMO_TEST_TIMEOUT_SCALE 3 CACHE STRING "Factor on every test's time limit")

# lumo_test(NAME SOURCES ... [DEPS ...] [TIMEOUT seconds] [WRAPPER cmd ...]) — one GoogleTest
# executable, run by ctest (through WRAPPER when given, e.g. a script that starts a D-Bus session).
function(lumo_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;DEPS;WRAPPER" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    LUMO_SOURCE_DIR="${PROJECT_SOURCE_DIR}" LUMO_BINARY_DIR="${PROJECT_BINARY_DIR}"
    LUMO_CLI="$<TARGET_FILE:lumo>")
  add_test(NAME ${name} COMMAND ${ARG_WRAPPER} $<TARGET_FILE:${name}>)
  # The limits catch hangs, not slowness: a 2-core machine under load may take several times as
  # long as a developer's, so every limit is scaled (LUMO_TEST_TIMEOUT_SCALE, 3 unless set).
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 600)
  endif()
  math(EXPR timeout "${ARG_TIMEOUT} * ${LUMO_TEST_TIMEOUT_SCALE}")
  set_tests_properties(${name} PROPERTIES TIMEOUT ${timeout})
endfunction()

# lumo_bench(NAME SOURCES ... [DEPS ...]) — one Google Benchmark executable (not run by ctest).
function(lumo_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/bench)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
  target_compile_definitions(${name} PRIVATE
    LUMO_SOURCE_DIR="${PROJECT_SOURCE_DIR}" LUMO_CLI="$<TARGET_FILE:lumo>")
endfunction()
