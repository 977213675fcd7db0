# CMake generated Testfile for 
# Source directory: /work/wt/z-compute/graphics/device
# Build directory: /work/wt/z-compute/build-tsan/graphics/device
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/wt/z-compute/build-tsan/graphics/device/graphics_device_tests[1]_include.cmake")
include("/work/wt/z-compute/build-tsan/graphics/device/graphics_device_stress_tests[1]_include.cmake")
include("/work/wt/z-compute/build-tsan/graphics/device/graphics_device_threaded_stress_tests[1]_include.cmake")
include("/work/wt/z-compute/build-tsan/graphics/device/graphics_device_memory_tests[1]_include.cmake")
add_test([=[shader_blocks_fuzzer.seeds]=] "/work/wt/z-compute/build-tsan/graphics/device/shader_blocks_fuzzer" "/work/wt/z-compute/graphics/device/tests/fuzz_seeds/shader_blocks_fuzzer")
set_tests_properties([=[shader_blocks_fuzzer.seeds]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/z-compute/cmake/engine.cmake;55;add_test;/work/wt/z-compute/graphics/device/CMakeLists.txt;118;engine_fuzzer;/work/wt/z-compute/graphics/device/CMakeLists.txt;0;")
