# CMake generated Testfile for 
# Source directory: /work/wt/z-compute/serialization
# Build directory: /work/wt/z-compute/build-tsan/serialization
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/wt/z-compute/build-tsan/serialization/serialization_tests[1]_include.cmake")
include("/work/wt/z-compute/build-tsan/serialization/serialization_memory_tests[1]_include.cmake")
include("/work/wt/z-compute/build-tsan/serialization/serialization_stress_tests[1]_include.cmake")
include("/work/wt/z-compute/build-tsan/serialization/serialization_core_class_tests[1]_include.cmake")
add_test([=[binary_reader_fuzzer.seeds]=] "/work/wt/z-compute/build-tsan/serialization/binary_reader_fuzzer" "/work/wt/z-compute/serialization/tests/fuzz_seeds/binary_reader_fuzzer")
set_tests_properties([=[binary_reader_fuzzer.seeds]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/z-compute/cmake/engine.cmake;55;add_test;/work/wt/z-compute/serialization/CMakeLists.txt;152;engine_fuzzer;/work/wt/z-compute/serialization/CMakeLists.txt;0;")
add_test([=[layout_tree_fuzzer.seeds]=] "/work/wt/z-compute/build-tsan/serialization/layout_tree_fuzzer" "/work/wt/z-compute/serialization/tests/fuzz_seeds/layout_tree_fuzzer")
set_tests_properties([=[layout_tree_fuzzer.seeds]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/z-compute/cmake/engine.cmake;55;add_test;/work/wt/z-compute/serialization/CMakeLists.txt;153;engine_fuzzer;/work/wt/z-compute/serialization/CMakeLists.txt;0;")
add_test([=[container_fuzzer.seeds]=] "/work/wt/z-compute/build-tsan/serialization/container_fuzzer" "/work/wt/z-compute/serialization/tests/fuzz_seeds/container_fuzzer")
set_tests_properties([=[container_fuzzer.seeds]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/z-compute/cmake/engine.cmake;55;add_test;/work/wt/z-compute/serialization/CMakeLists.txt;154;engine_fuzzer;/work/wt/z-compute/serialization/CMakeLists.txt;0;")
add_test([=[json_reader_fuzzer.seeds]=] "/work/wt/z-compute/build-tsan/serialization/json_reader_fuzzer" "/work/wt/z-compute/serialization/tests/fuzz_seeds/json_reader_fuzzer")
set_tests_properties([=[json_reader_fuzzer.seeds]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/z-compute/cmake/engine.cmake;55;add_test;/work/wt/z-compute/serialization/CMakeLists.txt;155;engine_fuzzer;/work/wt/z-compute/serialization/CMakeLists.txt;0;")
add_test([=[content_package_fuzzer.seeds]=] "/work/wt/z-compute/build-tsan/serialization/content_package_fuzzer" "/work/wt/z-compute/serialization/tests/fuzz_seeds/content_package_fuzzer")
set_tests_properties([=[content_package_fuzzer.seeds]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/z-compute/cmake/engine.cmake;55;add_test;/work/wt/z-compute/serialization/CMakeLists.txt;156;engine_fuzzer;/work/wt/z-compute/serialization/CMakeLists.txt;0;")
add_test([=[vertex_data_fuzzer.seeds]=] "/work/wt/z-compute/build-tsan/serialization/vertex_data_fuzzer" "/work/wt/z-compute/serialization/tests/fuzz_seeds/vertex_data_fuzzer")
set_tests_properties([=[vertex_data_fuzzer.seeds]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/z-compute/cmake/engine.cmake;55;add_test;/work/wt/z-compute/serialization/CMakeLists.txt;157;engine_fuzzer;/work/wt/z-compute/serialization/CMakeLists.txt;0;")
