# Shared build helpers for every subsystem.

function(vardo_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  # GCC 12 reports -Wrestrict on std::string concatenation inlined from its own library
  # (GCC bug 105329) in optimised builds; the warning says nothing about our code there.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
endfunction()

# vardo_test(NAME n SOURCES ... LIBS ... [ENV k=v ...] [LABELS l] [TIMEOUT s])
function(vardo_test)
  if(NOT VARDO_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "NAME;LABELS;TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  vardo_warnings(${T_NAME})
  target_link_libraries(${T_NAME} PRIVATE GTest::gtest_main GTest::gmock ${T_LIBS})
  target_compile_definitions(${T_NAME} PRIVATE
    VARDO_SOURCE_DIR="${CMAKE_SOURCE_DIR}" VARDO_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
  # Test discovery splits every property value on ";": VARDO_BIN_DIR is the one setting
  # it carries, and the executable makes the ENV settings itself before its tests run.
  if(T_ENV)
    list(JOIN T_ENV "|" testEnv)
    target_sources(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/test_env.cpp)
    target_compile_definitions(${T_NAME} PRIVATE "VARDO_TEST_ENV=\"${testEnv}\"")
  endif()
  # LABELS and TIMEOUT go to every test the executable holds (e2e: slow end-to-end cases).
  set(testProperties ENVIRONMENT "VARDO_BIN_DIR=${CMAKE_BINARY_DIR}/bin")
  if(T_LABELS)
    list(APPEND testProperties LABELS ${T_LABELS})
  endif()
  if(T_TIMEOUT)
    list(APPEND testProperties TIMEOUT ${T_TIMEOUT})
  endif()
  gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 PROPERTIES ${testProperties})
endfunction()

# vardo_fuzz(NAME n SOURCES ... LIBS ...): a libFuzzer target, built only with clang.
# Each runs briefly under CTest (label fuzz); the target `fuzzers` builds them all.
function(vardo_fuzz)
  cmake_parse_arguments(F "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR NOT VARDO_BUILD_TESTS)
    return()
  endif()
  add_executable(${F_NAME} ${F_SOURCES})
  target_compile_options(${F_NAME} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
  if(NOT TARGET fuzzers)
    add_custom_target(fuzzers)
  endif()
  add_dependencies(fuzzers ${F_NAME})
  add_test(NAME ${F_NAME}.run COMMAND ${F_NAME} -max_total_time=20 -rss_limit_mb=2048)
  set_tests_properties(${F_NAME}.run PROPERTIES LABELS fuzz)
endfunction()
