# CMake generated Testfile for 
# Source directory: /work/wt/z-compute/platform/vrpn
# Build directory: /work/wt/z-compute/build-tsan/platform/vrpn
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/wt/z-compute/build-tsan/platform/vrpn/platform_vrpn_tests[1]_include.cmake")
add_test([=[vrpn_message_fuzzer.seeds]=] "/work/wt/z-compute/build-tsan/platform/vrpn/vrpn_message_fuzzer" "/work/wt/z-compute/platform/vrpn/tests/fuzz_seeds/vrpn_message_fuzzer")
set_tests_properties([=[vrpn_message_fuzzer.seeds]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/z-compute/cmake/engine.cmake;55;add_test;/work/wt/z-compute/platform/vrpn/CMakeLists.txt;19;engine_fuzzer;/work/wt/z-compute/platform/vrpn/CMakeLists.txt;0;")
