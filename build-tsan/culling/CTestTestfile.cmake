# CMake generated Testfile for 
# Source directory: /work/wt/z-compute/culling
# Build directory: /work/wt/z-compute/build-tsan/culling
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/wt/z-compute/build-tsan/culling/culling_tests[1]_include.cmake")
include("/work/wt/z-compute/build-tsan/culling/culling_stress_tests[1]_include.cmake")
add_test([=[visibility_block_fuzzer.seeds]=] "/work/wt/z-compute/build-tsan/culling/visibility_block_fuzzer" "/work/wt/z-compute/culling/tests/fuzz_seeds/visibility_block_fuzzer")
set_tests_properties([=[visibility_block_fuzzer.seeds]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/z-compute/cmake/engine.cmake;55;add_test;/work/wt/z-compute/culling/CMakeLists.txt;25;engine_fuzzer;/work/wt/z-compute/culling/CMakeLists.txt;0;")
add_test([=[visibility_walk_fuzzer.seeds]=] "/work/wt/z-compute/build-tsan/culling/visibility_walk_fuzzer" "/work/wt/z-compute/culling/tests/fuzz_seeds/visibility_walk_fuzzer")
set_tests_properties([=[visibility_walk_fuzzer.seeds]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/z-compute/cmake/engine.cmake;55;add_test;/work/wt/z-compute/culling/CMakeLists.txt;27;engine_fuzzer;/work/wt/z-compute/culling/CMakeLists.txt;0;")
add_test([=[visibility_query_fuzzer.seeds]=] "/work/wt/z-compute/build-tsan/culling/visibility_query_fuzzer" "/work/wt/z-compute/culling/tests/fuzz_seeds/visibility_query_fuzzer")
set_tests_properties([=[visibility_query_fuzzer.seeds]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/z-compute/cmake/engine.cmake;55;add_test;/work/wt/z-compute/culling/CMakeLists.txt;29;engine_fuzzer;/work/wt/z-compute/culling/CMakeLists.txt;0;")
add_test([=[visibility_raycast_fuzzer.seeds]=] "/work/wt/z-compute/build-tsan/culling/visibility_raycast_fuzzer" "/work/wt/z-compute/culling/tests/fuzz_seeds/visibility_raycast_fuzzer")
set_tests_properties([=[visibility_raycast_fuzzer.seeds]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/z-compute/cmake/engine.cmake;55;add_test;/work/wt/z-compute/culling/CMakeLists.txt;31;engine_fuzzer;/work/wt/z-compute/culling/CMakeLists.txt;0;")
add_test([=[visibility_bounds_fuzzer.seeds]=] "/work/wt/z-compute/build-tsan/culling/visibility_bounds_fuzzer" "/work/wt/z-compute/culling/tests/fuzz_seeds/visibility_bounds_fuzzer")
set_tests_properties([=[visibility_bounds_fuzzer.seeds]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/z-compute/cmake/engine.cmake;55;add_test;/work/wt/z-compute/culling/CMakeLists.txt;38;engine_fuzzer;/work/wt/z-compute/culling/CMakeLists.txt;0;")
add_test([=[visibility_shadow_fuzzer.seeds]=] "/work/wt/z-compute/build-tsan/culling/visibility_shadow_fuzzer" "/work/wt/z-compute/culling/tests/fuzz_seeds/visibility_shadow_fuzzer")
set_tests_properties([=[visibility_shadow_fuzzer.seeds]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/z-compute/cmake/engine.cmake;55;add_test;/work/wt/z-compute/culling/CMakeLists.txt;41;engine_fuzzer;/work/wt/z-compute/culling/CMakeLists.txt;0;")
