# CMake generated Testfile for 
# Source directory: /work/wt/z-compute/navigation
# Build directory: /work/wt/z-compute/build-tsan/navigation
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/wt/z-compute/build-tsan/navigation/navigation_core_tests[1]_include.cmake")
include("/work/wt/z-compute/build-tsan/navigation/navigation_crowd_tests[1]_include.cmake")
include("/work/wt/z-compute/build-tsan/navigation/navigation_crowd_stress_tests[1]_include.cmake")
include("/work/wt/z-compute/build-tsan/navigation/navigation_carving_tests[1]_include.cmake")
include("/work/wt/z-compute/build-tsan/navigation/navigation_asset_tests[1]_include.cmake")
include("/work/wt/z-compute/build-tsan/navigation/navigation_manager_tests[1]_include.cmake")
include("/work/wt/z-compute/build-tsan/navigation/navigation_component_tests[1]_include.cmake")
add_test([=[navigation_tile_fuzzer.seeds]=] "/work/wt/z-compute/build-tsan/navigation/navigation_tile_fuzzer" "/work/wt/z-compute/navigation/tests/fuzz_seeds/navigation_tile_fuzzer")
set_tests_properties([=[navigation_tile_fuzzer.seeds]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/z-compute/cmake/engine.cmake;55;add_test;/work/wt/z-compute/navigation/CMakeLists.txt;17;engine_fuzzer;/work/wt/z-compute/navigation/CMakeLists.txt;0;")
add_test([=[navigation_carve_fuzzer.seeds]=] "/work/wt/z-compute/build-tsan/navigation/navigation_carve_fuzzer" "/work/wt/z-compute/navigation/tests/fuzz_seeds/navigation_carve_fuzzer")
set_tests_properties([=[navigation_carve_fuzzer.seeds]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/z-compute/cmake/engine.cmake;55;add_test;/work/wt/z-compute/navigation/CMakeLists.txt;56;engine_fuzzer;/work/wt/z-compute/navigation/CMakeLists.txt;0;")
add_test([=[navigation_asset_fuzzer.seeds]=] "/work/wt/z-compute/build-tsan/navigation/navigation_asset_fuzzer" "/work/wt/z-compute/navigation/tests/fuzz_seeds/navigation_asset_fuzzer")
set_tests_properties([=[navigation_asset_fuzzer.seeds]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/z-compute/cmake/engine.cmake;55;add_test;/work/wt/z-compute/navigation/CMakeLists.txt;66;engine_fuzzer;/work/wt/z-compute/navigation/CMakeLists.txt;0;")
add_test([=[navigation_manager_data_fuzzer.seeds]=] "/work/wt/z-compute/build-tsan/navigation/navigation_manager_data_fuzzer" "/work/wt/z-compute/navigation/tests/fuzz_seeds/navigation_manager_data_fuzzer")
set_tests_properties([=[navigation_manager_data_fuzzer.seeds]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/z-compute/cmake/engine.cmake;55;add_test;/work/wt/z-compute/navigation/CMakeLists.txt;77;engine_fuzzer;/work/wt/z-compute/navigation/CMakeLists.txt;0;")
add_test([=[navigation_component_fuzzer.seeds]=] "/work/wt/z-compute/build-tsan/navigation/navigation_component_fuzzer" "/work/wt/z-compute/navigation/tests/fuzz_seeds/navigation_component_fuzzer")
set_tests_properties([=[navigation_component_fuzzer.seeds]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/z-compute/cmake/engine.cmake;55;add_test;/work/wt/z-compute/navigation/CMakeLists.txt;91;engine_fuzzer;/work/wt/z-compute/navigation/CMakeLists.txt;0;")
