# CMake generated Testfile for 
# Source directory: /work/wt/z-compute/platform/joystick
# Build directory: /work/wt/z-compute/build-tsan/platform/joystick
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/wt/z-compute/build-tsan/platform/joystick/platform_joystick_tests[1]_include.cmake")
add_test([=[hid_descriptor_fuzzer.seeds]=] "/work/wt/z-compute/build-tsan/platform/joystick/hid_descriptor_fuzzer" "/work/wt/z-compute/platform/joystick/tests/fuzz_seeds/hid_descriptor_fuzzer")
set_tests_properties([=[hid_descriptor_fuzzer.seeds]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/z-compute/cmake/engine.cmake;55;add_test;/work/wt/z-compute/platform/joystick/CMakeLists.txt;22;engine_fuzzer;/work/wt/z-compute/platform/joystick/CMakeLists.txt;0;")
