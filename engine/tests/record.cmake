# Recording engine: the ring, feeder and writers against scripted recorders.
vardo_test(NAME record_tests SOURCES tests/record_pass_test.cpp tests/mmc_recorder_test.cpp LIBS qo_core)

# End to end through the drive service's emulated recorders.
vardo_test(NAME record_service_tests SOURCES tests/record_service_test.cpp tests/recorder_bus.cpp LIBS qo_core)
if(TARGET record_service_tests)
  add_dependencies(record_service_tests QoHelper)
  target_link_libraries(record_service_tests PRIVATE qohelper_test_daemon)
endif()

# Recorder class pieces against scripted drives.
vardo_test(NAME record_classes_tests SOURCES tests/record_classes_test.cpp LIBS qo_core)
vardo_test(NAME record_class_sequences_tests SOURCES tests/record_class_sequences_test.cpp LIBS qo_core)

# Every recorder class on an emulated recorder of its own model.
vardo_test(NAME record_classes_service_tests SOURCES tests/record_classes_service_test.cpp tests/recorder_bus.cpp
           LIBS qo_core)
if(TARGET record_classes_service_tests)
  add_dependencies(record_classes_service_tests QoHelper)
  target_link_libraries(record_classes_service_tests PRIVATE qohelper_test_daemon)
endif()

# Track lists, disc copies, built images and multisession through the whole engine.
if(TARGET qo_core)
  vardo_test(NAME record_layout_tests SOURCES tests/record_layout_test.cpp LIBS qo_core qo_pressed_disc_bench)
  add_dependencies(record_layout_tests QoHelper QoWave QoMas QoSgShim)
endif()

# The vendor recorder classes on their own emulated models, judged by outside readers.
if(TARGET qo_core)
  vardo_test(NAME record_vendor_service_tests SOURCES tests/record_vendor_service_test.cpp
             LIBS qo_core qo_pressed_disc_bench)
  add_dependencies(record_vendor_service_tests QoHelper QoWave QoSgShim)
endif()
vardo_test(NAME track_layout_tests SOURCES tests/track_layout_test.cpp LIBS qo_core)

# Track list sources without files: ranges of a pressed disc, and live audio.
if(TARGET qo_core)
  vardo_test(NAME record_track_sources_tests SOURCES tests/record_track_sources_test.cpp
             LIBS qo_core qo_pressed_disc_bench)
  add_dependencies(record_track_sources_tests QoHelper QoWave QoSgShim)
endif()

# Raw audio writing: the sub-channel the host builds, and whole discs on raw recorders.
vardo_test(NAME raw_audio_tests SOURCES tests/raw_audio_test.cpp LIBS qo_core)
if(TARGET qo_core)
  vardo_test(NAME raw_audio_record_tests SOURCES tests/raw_audio_record_test.cpp
             LIBS qo_core qo_pressed_disc_bench)
  add_dependencies(raw_audio_record_tests QoHelper QoWave QoMas QoSgShim)
endif()

# Media that change the writing: DVD+RW formatted first, DDCD, Mode 2 images and trees.
if(TARGET qo_core)
  vardo_test(NAME record_media_tests SOURCES tests/record_media_test.cpp LIBS qo_core qo_pressed_disc_bench)
  add_dependencies(record_media_tests QoHelper QoWave QoMas)
endif()

# Faults on one recorder of three in each way of writing (slow end-to-end cases, run in parallel).
if(TARGET qo_core)
  vardo_test(NAME fault_matrix_tests SOURCES tests/fault_matrix_test.cpp LIBS qo_core qo_pressed_disc_bench LABELS e2e TIMEOUT 300)
  add_dependencies(fault_matrix_tests QoHelper QoWave QoMas QoSgShim)
endif()
