# Recording engine: the ring, feeder and writers against scripted recorders.
vardo_test(NAME record_tests SOURCES tests/record_pass_test.cpp tests/mmc_recorder_test.cpp LIBS qo_core)
