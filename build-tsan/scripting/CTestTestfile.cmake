# CMake generated Testfile for 
# Source directory: /work/wt/z-compute/scripting
# Build directory: /work/wt/z-compute/build-tsan/scripting
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/wt/z-compute/build-tsan/scripting/scripting_tests[1]_include.cmake")
include("/work/wt/z-compute/build-tsan/scripting/scripting_runtime_tests[1]_include.cmake")
include("/work/wt/z-compute/build-tsan/scripting/scripting_manager_tests[1]_include.cmake")
include("/work/wt/z-compute/build-tsan/scripting/scripting_manager_tests[2]_include.cmake")
include("/work/wt/z-compute/build-tsan/scripting/scripting_message_tests[1]_include.cmake")
include("/work/wt/z-compute/build-tsan/scripting/scripting_message_tests[2]_include.cmake")
include("/work/wt/z-compute/build-tsan/scripting/scripting_lifecycle_tests[1]_include.cmake")
include("/work/wt/z-compute/build-tsan/scripting/scripting_scene_load_method_tests[1]_include.cmake")
include("/work/wt/z-compute/build-tsan/scripting/scripting_speech_tests[1]_include.cmake")
include("/work/wt/z-compute/build-tsan/scripting/scripting_speech_stress_tests[1]_include.cmake")
add_test([=[speech_session_fuzzer.seeds]=] "/work/wt/z-compute/build-tsan/scripting/speech_session_fuzzer" "/work/wt/z-compute/scripting/tests/fuzz_seeds/speech_session_fuzzer")
set_tests_properties([=[speech_session_fuzzer.seeds]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/z-compute/cmake/engine.cmake;55;add_test;/work/wt/z-compute/scripting/CMakeLists.txt;123;engine_fuzzer;/work/wt/z-compute/scripting/CMakeLists.txt;0;")
add_test([=[BindingGenerator.FaultyTablesStopTheGeneration]=] "/root/.pyenv/shims/python3" "/work/wt/z-compute/tools/bindings/tests/test_generate_bindings.py")
set_tests_properties([=[BindingGenerator.FaultyTablesStopTheGeneration]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/z-compute/scripting/CMakeLists.txt;162;add_test;/work/wt/z-compute/scripting/CMakeLists.txt;0;")
