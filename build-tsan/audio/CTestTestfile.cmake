# CMake generated Testfile for 
# Source directory: /work/wt/z-compute/audio
# Build directory: /work/wt/z-compute/build-tsan/audio
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/wt/z-compute/build-tsan/audio/audio_system_tests[1]_include.cmake")
include("/work/wt/z-compute/build-tsan/audio/audio_video_tests[1]_include.cmake")
include("/work/wt/z-compute/build-tsan/audio/audio_system_memory_tests[1]_include.cmake")
include("/work/wt/z-compute/build-tsan/audio/audio_mixer_tests[1]_include.cmake")
include("/work/wt/z-compute/build-tsan/audio/audio_script_filter_tests[1]_include.cmake")
add_test([=[movie_fuzzer.seeds]=] "/work/wt/z-compute/build-tsan/audio/movie_fuzzer" "/work/wt/z-compute/audio/tests/fuzz_seeds/movie_fuzzer")
set_tests_properties([=[movie_fuzzer.seeds]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/z-compute/cmake/engine.cmake;55;add_test;/work/wt/z-compute/audio/CMakeLists.txt;97;engine_fuzzer;/work/wt/z-compute/audio/CMakeLists.txt;0;")
add_test([=[sound_feed_fuzzer.seeds]=] "/work/wt/z-compute/build-tsan/audio/sound_feed_fuzzer" "/work/wt/z-compute/audio/tests/fuzz_seeds/sound_feed_fuzzer")
set_tests_properties([=[sound_feed_fuzzer.seeds]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/z-compute/cmake/engine.cmake;55;add_test;/work/wt/z-compute/audio/CMakeLists.txt;98;engine_fuzzer;/work/wt/z-compute/audio/CMakeLists.txt;0;")
add_test([=[capture_caps_fuzzer.seeds]=] "/work/wt/z-compute/build-tsan/audio/capture_caps_fuzzer" "/work/wt/z-compute/audio/tests/fuzz_seeds/capture_caps_fuzzer")
set_tests_properties([=[capture_caps_fuzzer.seeds]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/z-compute/cmake/engine.cmake;55;add_test;/work/wt/z-compute/audio/CMakeLists.txt;99;engine_fuzzer;/work/wt/z-compute/audio/CMakeLists.txt;0;")
add_test([=[sound_asset_reader_fuzzer.seeds]=] "/work/wt/z-compute/build-tsan/audio/sound_asset_reader_fuzzer" "/work/wt/z-compute/audio/tests/fuzz_seeds/sound_asset_reader_fuzzer")
set_tests_properties([=[sound_asset_reader_fuzzer.seeds]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/z-compute/cmake/engine.cmake;55;add_test;/work/wt/z-compute/audio/CMakeLists.txt;100;engine_fuzzer;/work/wt/z-compute/audio/CMakeLists.txt;0;")
add_test([=[audio_component_reader_fuzzer.seeds]=] "/work/wt/z-compute/build-tsan/audio/audio_component_reader_fuzzer" "/work/wt/z-compute/audio/tests/fuzz_seeds/audio_component_reader_fuzzer")
set_tests_properties([=[audio_component_reader_fuzzer.seeds]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/z-compute/cmake/engine.cmake;55;add_test;/work/wt/z-compute/audio/CMakeLists.txt;101;engine_fuzzer;/work/wt/z-compute/audio/CMakeLists.txt;0;")
add_test([=[sound_emitter_reader_fuzzer.seeds]=] "/work/wt/z-compute/build-tsan/audio/sound_emitter_reader_fuzzer" "/work/wt/z-compute/audio/tests/fuzz_seeds/sound_emitter_reader_fuzzer")
set_tests_properties([=[sound_emitter_reader_fuzzer.seeds]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/z-compute/cmake/engine.cmake;55;add_test;/work/wt/z-compute/audio/CMakeLists.txt;102;engine_fuzzer;/work/wt/z-compute/audio/CMakeLists.txt;0;")
add_test([=[mixer_definition_fuzzer.seeds]=] "/work/wt/z-compute/build-tsan/audio/mixer_definition_fuzzer" "/work/wt/z-compute/audio/tests/fuzz_seeds/mixer_definition_fuzzer")
set_tests_properties([=[mixer_definition_fuzzer.seeds]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/z-compute/cmake/engine.cmake;55;add_test;/work/wt/z-compute/audio/CMakeLists.txt;132;engine_fuzzer;/work/wt/z-compute/audio/CMakeLists.txt;0;")
add_test([=[effect_plugin_fuzzer.seeds]=] "/work/wt/z-compute/build-tsan/audio/effect_plugin_fuzzer" "/work/wt/z-compute/audio/tests/fuzz_seeds/effect_plugin_fuzzer")
set_tests_properties([=[effect_plugin_fuzzer.seeds]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/z-compute/cmake/engine.cmake;55;add_test;/work/wt/z-compute/audio/CMakeLists.txt;133;engine_fuzzer;/work/wt/z-compute/audio/CMakeLists.txt;0;")
add_test([=[mixer_asset_reader_fuzzer.seeds]=] "/work/wt/z-compute/build-tsan/audio/mixer_asset_reader_fuzzer" "/work/wt/z-compute/audio/tests/fuzz_seeds/mixer_asset_reader_fuzzer")
set_tests_properties([=[mixer_asset_reader_fuzzer.seeds]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/z-compute/cmake/engine.cmake;55;add_test;/work/wt/z-compute/audio/CMakeLists.txt;134;engine_fuzzer;/work/wt/z-compute/audio/CMakeLists.txt;0;")
