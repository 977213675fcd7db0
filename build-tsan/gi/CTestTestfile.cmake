# CMake generated Testfile for 
# Source directory: /work/wt/z-compute/gi
# Build directory: /work/wt/z-compute/build-tsan/gi
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/wt/z-compute/build-tsan/gi/gi_runtime_tests[1]_include.cmake")
include("/work/wt/z-compute/build-tsan/gi/gi_runtime_stress_tests[1]_include.cmake")
include("/work/wt/z-compute/build-tsan/gi/gi_data_tests[1]_include.cmake")
include("/work/wt/z-compute/build-tsan/gi/gi_data_file_tests[1]_include.cmake")
include("/work/wt/z-compute/build-tsan/gi/gi_integration_tests[1]_include.cmake")
include("/work/wt/z-compute/build-tsan/gi/gi_integration_stress_tests[1]_include.cmake")
add_test([=[gi_blob_fuzzer.seeds]=] "/work/wt/z-compute/build-tsan/gi/gi_blob_fuzzer" "/work/wt/z-compute/gi/tests/fuzz_seeds/gi_blob_fuzzer")
set_tests_properties([=[gi_blob_fuzzer.seeds]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/z-compute/cmake/engine.cmake;55;add_test;/work/wt/z-compute/gi/CMakeLists.txt;80;engine_fuzzer;/work/wt/z-compute/gi/CMakeLists.txt;0;")
add_test([=[rtex_reader_fuzzer.seeds]=] "/work/wt/z-compute/build-tsan/gi/rtex_reader_fuzzer" "/work/wt/z-compute/gi/tests/fuzz_seeds/rtex_reader_fuzzer")
set_tests_properties([=[rtex_reader_fuzzer.seeds]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/z-compute/cmake/engine.cmake;55;add_test;/work/wt/z-compute/gi/CMakeLists.txt;83;engine_fuzzer;/work/wt/z-compute/gi/CMakeLists.txt;0;")
add_test([=[direction_cells_fuzzer.seeds]=] "/work/wt/z-compute/build-tsan/gi/direction_cells_fuzzer" "/work/wt/z-compute/gi/tests/fuzz_seeds/direction_cells_fuzzer")
set_tests_properties([=[direction_cells_fuzzer.seeds]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/z-compute/cmake/engine.cmake;55;add_test;/work/wt/z-compute/gi/CMakeLists.txt;86;engine_fuzzer;/work/wt/z-compute/gi/CMakeLists.txt;0;")
add_test([=[transfer_data_fuzzer.seeds]=] "/work/wt/z-compute/build-tsan/gi/transfer_data_fuzzer" "/work/wt/z-compute/gi/tests/fuzz_seeds/transfer_data_fuzzer")
set_tests_properties([=[transfer_data_fuzzer.seeds]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/z-compute/cmake/engine.cmake;55;add_test;/work/wt/z-compute/gi/CMakeLists.txt;89;engine_fuzzer;/work/wt/z-compute/gi/CMakeLists.txt;0;")
add_test([=[probe_data_fuzzer.seeds]=] "/work/wt/z-compute/build-tsan/gi/probe_data_fuzzer" "/work/wt/z-compute/gi/tests/fuzz_seeds/probe_data_fuzzer")
set_tests_properties([=[probe_data_fuzzer.seeds]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/z-compute/cmake/engine.cmake;55;add_test;/work/wt/z-compute/gi/CMakeLists.txt;92;engine_fuzzer;/work/wt/z-compute/gi/CMakeLists.txt;0;")
add_test([=[direct_light_fuzzer.seeds]=] "/work/wt/z-compute/build-tsan/gi/direct_light_fuzzer" "/work/wt/z-compute/gi/tests/fuzz_seeds/direct_light_fuzzer")
set_tests_properties([=[direct_light_fuzzer.seeds]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/z-compute/cmake/engine.cmake;55;add_test;/work/wt/z-compute/gi/CMakeLists.txt;95;engine_fuzzer;/work/wt/z-compute/gi/CMakeLists.txt;0;")
add_test([=[gi_data_file_fuzzer.seeds]=] "/work/wt/z-compute/build-tsan/gi/gi_data_file_fuzzer" "/work/wt/z-compute/gi/tests/fuzz_seeds/gi_data_file_fuzzer")
set_tests_properties([=[gi_data_file_fuzzer.seeds]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/z-compute/cmake/engine.cmake;55;add_test;/work/wt/z-compute/gi/CMakeLists.txt;105;engine_fuzzer;/work/wt/z-compute/gi/CMakeLists.txt;0;")
add_test([=[gi_data_folder_fuzzer.seeds]=] "/work/wt/z-compute/build-tsan/gi/gi_data_folder_fuzzer" "/work/wt/z-compute/gi/tests/fuzz_seeds/gi_data_folder_fuzzer")
set_tests_properties([=[gi_data_folder_fuzzer.seeds]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/z-compute/cmake/engine.cmake;55;add_test;/work/wt/z-compute/gi/CMakeLists.txt;108;engine_fuzzer;/work/wt/z-compute/gi/CMakeLists.txt;0;")
add_test([=[gi_input_gl_tests]=] "env" "-u" "DISPLAY" "/work/wt/z-compute/build-tsan/gi/gi_input_gl_tests")
set_tests_properties([=[gi_input_gl_tests]=] PROPERTIES  ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1" _BACKTRACE_TRIPLES "/work/wt/z-compute/gi/CMakeLists.txt;138;add_test;/work/wt/z-compute/gi/CMakeLists.txt;0;")
