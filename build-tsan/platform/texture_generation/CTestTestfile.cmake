# CMake generated Testfile for 
# Source directory: /work/wt/z-compute/platform/texture_generation
# Build directory: /work/wt/z-compute/build-tsan/platform/texture_generation
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/wt/z-compute/build-tsan/platform/texture_generation/platform_texture_generation_tests[1]_include.cmake")
add_test([=[generator_package_fuzzer.seeds]=] "/work/wt/z-compute/build-tsan/platform/texture_generation/generator_package_fuzzer" "/work/wt/z-compute/platform/texture_generation/tests/fuzz_seeds/generator_package_fuzzer")
set_tests_properties([=[generator_package_fuzzer.seeds]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/z-compute/cmake/engine.cmake;55;add_test;/work/wt/z-compute/platform/texture_generation/CMakeLists.txt;15;engine_fuzzer;/work/wt/z-compute/platform/texture_generation/CMakeLists.txt;0;")
