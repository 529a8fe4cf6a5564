# Tests and fuzz targets of disc analysis, CD-TEXT, the global image and reading.
# Included from engine/CMakeLists.txt. Each test compiles the engine sources it exercises, so
# that it does not depend on the whole engine building.
if(NOT VARDO_BUILD_TESTS)
  return()
endif()
find_package(PkgConfig REQUIRED)
pkg_check_modules(CDIO REQUIRED IMPORTED_TARGET libcdio)
set(E2 ${CMAKE_CURRENT_LIST_DIR}/../src)

function(qo_engine2_test name)
  vardo_test(NAME ${name} SOURCES ${ARGN} LIBS qo_base PkgConfig::CDIO)
  target_include_directories(${name} PRIVATE ${E2} ${CMAKE_CURRENT_LIST_DIR}/../include)
endfunction()

set(QO_CDTEXT_SOURCES ${E2}/cdtext/pack_crc.cpp ${E2}/cdtext/decode.cpp ${E2}/cdtext/build.cpp)
set(QO_IMAGE_SOURCES ${E2}/disc/disc_description.cpp ${E2}/image/byte_source.cpp ${E2}/image/image_reader.cpp
    ${E2}/image/image_writer.cpp)
set(QO_DISC_SOURCES ${E2}/disc/disc_description.cpp ${E2}/disc/replies.cpp ${E2}/disc/analysis.cpp ${E2}/disc/pregap.cpp
    ${E2}/disc/copy_flag.cpp ${E2}/disc/mode_page.cpp ${E2}/disc/disc_commands.cpp ${E2}/commands/builders.cpp)

qo_engine2_test(qo_cdtext_test ${CMAKE_CURRENT_LIST_DIR}/cdtext_test.cpp ${QO_CDTEXT_SOURCES})
qo_engine2_test(qo_global_image_test ${CMAKE_CURRENT_LIST_DIR}/global_image_test.cpp ${QO_IMAGE_SOURCES})
if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/disc_analysis_test.cpp)
  qo_engine2_test(qo_disc_analysis_test ${CMAKE_CURRENT_LIST_DIR}/disc_analysis_test.cpp
                  ${CMAKE_CURRENT_LIST_DIR}/toy_drive.cpp ${QO_DISC_SOURCES})
endif()
qo_engine2_test(qo_drive_control_test ${CMAKE_CURRENT_LIST_DIR}/drive_control_test.cpp ${E2}/control/drive_control.cpp
                ${E2}/disc/mode_page.cpp ${E2}/disc/disc_commands.cpp ${E2}/disc/disc_description.cpp ${E2}/commands/builders.cpp)
qo_engine2_test(qo_disc_routes_test ${CMAKE_CURRENT_LIST_DIR}/disc_routes_test.cpp ${CMAKE_CURRENT_LIST_DIR}/toy_drive.cpp
                ${QO_DISC_SOURCES})
qo_engine2_test(qo_disc_operations_test ${CMAKE_CURRENT_LIST_DIR}/disc_operations_test.cpp ${E2}/control/erase.cpp
                ${E2}/control/format_disc.cpp ${E2}/control/close_session.cpp ${E2}/control/drive_wait.cpp
                ${E2}/control/drive_control.cpp ${E2}/disc/mode_page.cpp ${E2}/disc/disc_commands.cpp
                ${E2}/disc/disc_description.cpp ${E2}/commands/builders.cpp)
qo_engine2_test(qo_session_import_test ${CMAKE_CURRENT_LIST_DIR}/session_import_test.cpp ${E2}/read/session_import.cpp)

vardo_fuzz(NAME qo_global_image_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/global_image_fuzz.cpp ${QO_IMAGE_SOURCES} LIBS qo_base)
if(TARGET qo_global_image_fuzz)
  target_include_directories(qo_global_image_fuzz PRIVATE ${E2})
endif()

# Pressed discs in the drive service, read through the whole engine.
if(TARGET qo_core)
  # One drive-service bench for every test of pressed discs, built once.
  if(VARDO_BUILD_TESTS)
    add_library(qo_pressed_disc_bench STATIC ${CMAKE_CURRENT_LIST_DIR}/pressed_disc_bench.cpp)
    target_link_libraries(qo_pressed_disc_bench PUBLIC qo_core qohelper_test_daemon)
    target_include_directories(qo_pressed_disc_bench PUBLIC ${CMAKE_CURRENT_LIST_DIR})
    target_compile_definitions(qo_pressed_disc_bench PRIVATE VARDO_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
    vardo_warnings(qo_pressed_disc_bench)
  endif()
  vardo_test(NAME qo_erase_abort_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/erase_abort_test.cpp ${CMAKE_CURRENT_LIST_DIR}/fake_bus.cpp
             LIBS qo_core)
  vardo_test(NAME qo_pressed_discs_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/pressed_discs_test.cpp LIBS qo_core qo_pressed_disc_bench)
  add_dependencies(qo_pressed_discs_test QoHelper QoWave)
  vardo_test(NAME qo_disc_operations_service_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/disc_operations_service_test.cpp LIBS qo_core qo_pressed_disc_bench)
  add_dependencies(qo_disc_operations_service_test QoHelper)
endif()

vardo_fuzz(NAME qo_cdtext_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/cdtext_fuzz.cpp ${QO_CDTEXT_SOURCES} LIBS qo_base)
if(TARGET qo_cdtext_fuzz)
  target_include_directories(qo_cdtext_fuzz PRIVATE ${E2})
endif()
