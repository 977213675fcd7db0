# CMake generated Testfile for 
# Source directory: /work/wt/z-compute/terrain
# Build directory: /work/wt/z-compute/build-tsan/terrain
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/wt/z-compute/build-tsan/terrain/terrain_data_tests[1]_include.cmake")
include("/work/wt/z-compute/build-tsan/terrain/terrain_rendering_tests[1]_include.cmake")
include("/work/wt/z-compute/build-tsan/terrain/terrain_module_tests[1]_include.cmake")
include("/work/wt/z-compute/build-tsan/terrain/terrain_detail_tests[1]_include.cmake")
include("/work/wt/z-compute/build-tsan/terrain/terrain_detail_store_tests[1]_include.cmake")
include("/work/wt/z-compute/build-tsan/terrain/terrain_vegetation_tests[1]_include.cmake")
include("/work/wt/z-compute/build-tsan/terrain/terrain_script_managed_tests[1]_include.cmake")
add_test([=[vegetation_response_fuzzer.seeds]=] "/work/wt/z-compute/build-tsan/terrain/vegetation_response_fuzzer" "/work/wt/z-compute/terrain/tests/fuzz_seeds/vegetation_response_fuzzer")
set_tests_properties([=[vegetation_response_fuzzer.seeds]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/z-compute/cmake/engine.cmake;55;add_test;/work/wt/z-compute/terrain/CMakeLists.txt;126;engine_fuzzer;/work/wt/z-compute/terrain/CMakeLists.txt;0;")
add_test([=[terrain_detail_fuzzer.seeds]=] "/work/wt/z-compute/build-tsan/terrain/terrain_detail_fuzzer" "/work/wt/z-compute/terrain/tests/fuzz_seeds/terrain_detail_fuzzer")
set_tests_properties([=[terrain_detail_fuzzer.seeds]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/z-compute/cmake/engine.cmake;55;add_test;/work/wt/z-compute/terrain/CMakeLists.txt;127;engine_fuzzer;/work/wt/z-compute/terrain/CMakeLists.txt;0;")
add_test([=[terrain_asset_reader_fuzzer.seeds]=] "/work/wt/z-compute/build-tsan/terrain/terrain_asset_reader_fuzzer" "/work/wt/z-compute/terrain/tests/fuzz_seeds/terrain_asset_reader_fuzzer")
set_tests_properties([=[terrain_asset_reader_fuzzer.seeds]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/z-compute/cmake/engine.cmake;55;add_test;/work/wt/z-compute/terrain/CMakeLists.txt;128;engine_fuzzer;/work/wt/z-compute/terrain/CMakeLists.txt;0;")
add_test([=[terrain_component_reader_fuzzer.seeds]=] "/work/wt/z-compute/build-tsan/terrain/terrain_component_reader_fuzzer" "/work/wt/z-compute/terrain/tests/fuzz_seeds/terrain_component_reader_fuzzer")
set_tests_properties([=[terrain_component_reader_fuzzer.seeds]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/z-compute/cmake/engine.cmake;55;add_test;/work/wt/z-compute/terrain/CMakeLists.txt;129;engine_fuzzer;/work/wt/z-compute/terrain/CMakeLists.txt;0;")
