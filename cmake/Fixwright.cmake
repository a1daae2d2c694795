# Shared helpers for the deliverables, tests, benchmarks and fuzz targets.

# Every target of the program folder, so the "program" target builds the program alone (scripts/run)
# without the tests, benchmarks and fuzz targets.
function(fw_add_to_program name)
  set_property(GLOBAL APPEND PROPERTY FW_PROGRAM_TARGETS ${name})
endfunction()

# A shared library of the program folder: found by its neighbours through RPATH $ORIGIN.
function(fw_add_shared_library name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${name} SHARED ${A_SOURCES})
  fw_add_to_program(${name})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_LIBS} PRIVATE ${A_PRIVATE_LIBS})
  set_target_properties(${name} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${FW_BIN_DIR}
    BUILD_WITH_INSTALL_RPATH ON
    INSTALL_RPATH "$ORIGIN")
endfunction()

# A page plug-in: a module in bin/ExtenedDll that finds the shared libraries one folder up.
function(fw_add_plugin name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} MODULE ${A_SOURCES})
  fw_add_to_program(${name})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  set_target_properties(${name} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${FW_PLUGIN_DIR}
    PREFIX "lib"
    BUILD_WITH_INSTALL_RPATH ON
    INSTALL_RPATH "$ORIGIN/..")
endfunction()

# A program of the program folder.
function(fw_add_program name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  fw_add_to_program(${name})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  set_target_properties(${name} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${FW_BIN_DIR}
    BUILD_WITH_INSTALL_RPATH ON
    INSTALL_RPATH "$ORIGIN")
endfunction()

# A QtTest program run by CTest offscreen, from its own build folder.
#   fw_add_qtest(name LABEL label SOURCES ... LIBS ... [TIMEOUT s] [ENV VAR=value ...])
function(fw_add_qtest name)
  cmake_parse_arguments(A "" "LABEL;TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE Qt5::Test ${A_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 120)
  endif()
  # Sanitized code runs two to five times slower; a limit is there to catch a hang, not to time.
  if(SANITIZE)
    math(EXPR A_TIMEOUT "${A_TIMEOUT} * 2")
  endif()
  # QtTest's own limit per test function (300 s) would end a slow sanitized function before the
  # test's limit does: the test's limit alone judges a hang.
  math(EXPR function_ms "${A_TIMEOUT} * 1000")
  set_tests_properties(${name} PROPERTIES
    LABELS "${A_LABEL}"
    TIMEOUT ${A_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QTEST_FUNCTION_TIMEOUT=${function_ms};FW_BIN_DIR=${FW_BIN_DIR};FW_SOURCE_DIR=${PROJECT_SOURCE_DIR};LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:fast_unwind_on_malloc=0:print_suppressions=0;${A_ENV}")
endfunction()

# Adds every <dir>/*/CMakeLists.txt, so areas can be added without touching a shared file.
function(fw_add_area_subdirectories dir)
  file(GLOB children LIST_DIRECTORIES true "${dir}/*")
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# A libFuzzer target (clang, FW_BUILD_FUZZ=ON): fw_add_fuzzer(fuzz_name SOURCES ... LIBS ...).
# scripts/fuzz runs every fuzz_* target for a bounded time, starting from the inputs in its corpus/ folder.
function(fw_add_fuzzer name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz-bin)
  set_property(GLOBAL APPEND PROPERTY FW_FUZZERS ${name})
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/corpus)
    set_property(GLOBAL APPEND PROPERTY FW_FUZZ_CORPORA "${name}=${CMAKE_CURRENT_SOURCE_DIR}/corpus")
  endif()
endfunction()
