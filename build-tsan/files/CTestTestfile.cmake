# CMake generated Testfile for 
# Source directory: /work/wt/z-compute/files
# Build directory: /work/wt/z-compute/build-tsan/files
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/wt/z-compute/build-tsan/files/files_tests[1]_include.cmake")
include("/work/wt/z-compute/build-tsan/files/files_stress_tests[1]_include.cmake")
include("/work/wt/z-compute/build-tsan/files/files_memory_tests[1]_include.cmake")
include("/work/wt/z-compute/build-tsan/files/files_objectfile_tests[1]_include.cmake")
include("/work/wt/z-compute/build-tsan/files/files_objectfile_memory_tests[1]_include.cmake")
include("/work/wt/z-compute/build-tsan/files/files_texture_tests[1]_include.cmake")
add_test([=[pack_archive_fuzzer.seeds]=] "/work/wt/z-compute/build-tsan/files/pack_archive_fuzzer" "/work/wt/z-compute/files/tests/fuzz_seeds/pack_archive_fuzzer")
set_tests_properties([=[pack_archive_fuzzer.seeds]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/z-compute/cmake/engine.cmake;55;add_test;/work/wt/z-compute/files/CMakeLists.txt;99;engine_fuzzer;/work/wt/z-compute/files/CMakeLists.txt;0;")
add_test([=[pack_import_fuzzer.seeds]=] "/work/wt/z-compute/build-tsan/files/pack_import_fuzzer" "/work/wt/z-compute/files/tests/fuzz_seeds/pack_import_fuzzer")
set_tests_properties([=[pack_import_fuzzer.seeds]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/z-compute/cmake/engine.cmake;55;add_test;/work/wt/z-compute/files/CMakeLists.txt;101;engine_fuzzer;/work/wt/z-compute/files/CMakeLists.txt;0;")
add_test([=[package_load_fuzzer.seeds]=] "/work/wt/z-compute/build-tsan/files/package_load_fuzzer" "/work/wt/z-compute/files/tests/fuzz_seeds/package_load_fuzzer")
set_tests_properties([=[package_load_fuzzer.seeds]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/z-compute/cmake/engine.cmake;55;add_test;/work/wt/z-compute/files/CMakeLists.txt;103;engine_fuzzer;/work/wt/z-compute/files/CMakeLists.txt;0;")
add_test([=[object_file_fuzzer.seeds]=] "/work/wt/z-compute/build-tsan/files/object_file_fuzzer" "/work/wt/z-compute/files/tests/fuzz_seeds/object_file_fuzzer")
set_tests_properties([=[object_file_fuzzer.seeds]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/z-compute/cmake/engine.cmake;55;add_test;/work/wt/z-compute/files/CMakeLists.txt;129;engine_fuzzer;/work/wt/z-compute/files/CMakeLists.txt;0;")
add_test([=[crunch_fuzzer.seeds]=] "/work/wt/z-compute/build-tsan/files/crunch_fuzzer" "/work/wt/z-compute/files/tests/fuzz_seeds/crunch_fuzzer")
set_tests_properties([=[crunch_fuzzer.seeds]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/z-compute/cmake/engine.cmake;55;add_test;/work/wt/z-compute/files/CMakeLists.txt;154;engine_fuzzer;/work/wt/z-compute/files/CMakeLists.txt;0;")
add_test([=[crunch_sealed_fuzzer.seeds]=] "/work/wt/z-compute/build-tsan/files/crunch_sealed_fuzzer" "/work/wt/z-compute/files/tests/fuzz_seeds/crunch_sealed_fuzzer")
set_tests_properties([=[crunch_sealed_fuzzer.seeds]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/z-compute/cmake/engine.cmake;55;add_test;/work/wt/z-compute/files/CMakeLists.txt;156;engine_fuzzer;/work/wt/z-compute/files/CMakeLists.txt;0;")
