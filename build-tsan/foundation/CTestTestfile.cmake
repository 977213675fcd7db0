# CMake generated Testfile for 
# Source directory: /work/wt/z-compute/foundation
# Build directory: /work/wt/z-compute/build-tsan/foundation
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/wt/z-compute/build-tsan/foundation/foundation_tests[1]_include.cmake")
include("/work/wt/z-compute/build-tsan/foundation/foundation_text_codec_tests[1]_include.cmake")
include("/work/wt/z-compute/build-tsan/foundation/foundation_refused_growth_tests[1]_include.cmake")
include("/work/wt/z-compute/build-tsan/foundation/foundation_memory_tests[1]_include.cmake")
include("/work/wt/z-compute/build-tsan/foundation/foundation_memory_passthrough_tests[1]_include.cmake")
include("/work/wt/z-compute/build-tsan/foundation/foundation_stress_tests[1]_include.cmake")
include("/work/wt/z-compute/build-tsan/foundation/foundation_sanitizer_report_tests[1]_include.cmake")
include("/work/wt/z-compute/build-tsan/foundation/foundation_jobs_tests[1]_include.cmake")
include("/work/wt/z-compute/build-tsan/foundation/foundation_jobs_stress_tests[1]_include.cmake")
add_test([=[codec_fuzzer.seeds]=] "/work/wt/z-compute/build-tsan/foundation/codec_fuzzer" "/work/wt/z-compute/foundation/tests/fuzz_seeds/codec_fuzzer")
set_tests_properties([=[codec_fuzzer.seeds]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/z-compute/cmake/engine.cmake;55;add_test;/work/wt/z-compute/foundation/CMakeLists.txt;202;engine_fuzzer;/work/wt/z-compute/foundation/CMakeLists.txt;0;")
