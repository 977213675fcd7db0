# CMake generated Testfile for 
# Source directory: /work/wt/z-compute/input
# Build directory: /work/wt/z-compute/build-tsan/input
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/wt/z-compute/build-tsan/input/input_vr_tests[1]_include.cmake")
include("/work/wt/z-compute/build-tsan/input/input_vr_memory_tests[1]_include.cmake")
include("/work/wt/z-compute/build-tsan/input/input_vr_managed_tests[1]_include.cmake")
include("/work/wt/z-compute/build-tsan/input/input_vrpn_tests[1]_include.cmake")
add_test([=[vrpn_registry_fuzzer.seeds]=] "/work/wt/z-compute/build-tsan/input/vrpn_registry_fuzzer" "/work/wt/z-compute/input/tests/fuzz_seeds/vrpn_registry_fuzzer")
set_tests_properties([=[vrpn_registry_fuzzer.seeds]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/z-compute/cmake/engine.cmake;55;add_test;/work/wt/z-compute/input/CMakeLists.txt;92;engine_fuzzer;/work/wt/z-compute/input/CMakeLists.txt;0;")
