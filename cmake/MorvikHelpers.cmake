# Shared build rules for every target of the project.

function(morvik_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wnon-virtual-dtor
                         -Wcast-qual -Wformat=2 $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local>)
  if(MORVIK_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# morvik_library(<name> SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
# A static library whose public headers live beside its sources; include as
# "platform/core/tcomponent.h" etc. relative to src/.
function(morvik_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  morvik_warnings(${name})
endfunction()

# The leak checker's suppressions, read by sanitized builds only; every test gets them.
set(MORVIK_LSAN_OPTIONS "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp")

# morvik_test(<name> SOURCES ... [DEPS ...] [LABEL unit|widget|e2e] [ENV ...] [TIMEOUT s])
# A GoogleTest program registered with CTest under the given label.
function(morvik_test name)
  cmake_parse_arguments(ARG "" "LABEL;TIMEOUT" "SOURCES;DEPS;ENV" ${ARGN})
  if(NOT ARG_LABEL)
    set(ARG_LABEL unit)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  morvik_warnings(${name})
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES LABELS ${ARG_LABEL} TIMEOUT ${ARG_TIMEOUT})
  set(env ${MORVIK_LSAN_OPTIONS})
  if(TARGET brelvane-fetch)
    # Downloads start the helper of the build tree (platform/net/httpget.h); ENV may name
    # another one.
    list(APPEND env "BRELVANE_FETCH=$<TARGET_FILE:brelvane-fetch>")
  endif()
  list(APPEND env ${ARG_ENV})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}")
endfunction()

# morvik_bench(<name> SOURCES ... [DEPS ...])
function(morvik_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
  morvik_warnings(${name})
endfunction()

# morvik_fuzzer(<name> SOURCES ... [DEPS ...])
function(morvik_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  morvik_warnings(${name})
endfunction()
