# CMake generated Testfile for 
# Source directory: /work/wt/z-compute/app
# Build directory: /work/wt/z-compute/build-tsan/app
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/wt/z-compute/build-tsan/app/app_tests[1]_include.cmake")
include("/work/wt/z-compute/build-tsan/app/app_diagnostics_tests[1]_include.cmake")
include("/work/wt/z-compute/build-tsan/app/app_memory_tests[1]_include.cmake")
include("/work/wt/z-compute/build-tsan/app/app_content_tests[1]_include.cmake")
include("/work/wt/z-compute/build-tsan/app/app_module_tests[1]_include.cmake")
include("/work/wt/z-compute/build-tsan/app/app_queries_tests[1]_include.cmake")
include("/work/wt/z-compute/build-tsan/app/app_plugin_tests[1]_include.cmake")
include("/work/wt/z-compute/build-tsan/app/app_lifecycle_tests[1]_include.cmake")
include("/work/wt/z-compute/build-tsan/app/app_services_tests[1]_include.cmake")
add_test([=[app_gl_headless_tests]=] "env" "-u" "DISPLAY" "/work/wt/z-compute/build-tsan/app/app_gl_headless_tests")
set_tests_properties([=[app_gl_headless_tests]=] PROPERTIES  ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1" _BACKTRACE_TRIPLES "/work/wt/z-compute/app/CMakeLists.txt;199;add_test;/work/wt/z-compute/app/CMakeLists.txt;0;")
add_test([=[app_window_display_tests]=] "xvfb-run" "-a" "-s" "-noreset -screen 0 1920x1080x24" "/work/wt/z-compute/build-tsan/app/app_window_display_tests")
set_tests_properties([=[app_window_display_tests]=] PROPERTIES  ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1" _BACKTRACE_TRIPLES "/work/wt/z-compute/app/CMakeLists.txt;202;add_test;/work/wt/z-compute/app/CMakeLists.txt;0;")
add_test([=[app_clipboard_display_tests]=] "bash" "-c" "exec xvfb-run -a -n \$((200 + RANDOM % 4000)) -s -noreset \"\$0\"" "/work/wt/z-compute/build-tsan/app/app_clipboard_display_tests")
set_tests_properties([=[app_clipboard_display_tests]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/z-compute/app/CMakeLists.txt;235;add_test;/work/wt/z-compute/app/CMakeLists.txt;0;")
add_test([=[app_input_method_display_tests]=] "xvfb-run" "-a" "-n" "190" "-s" "-noreset" "/work/wt/z-compute/build-tsan/app/app_input_method_display_tests")
set_tests_properties([=[app_input_method_display_tests]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/z-compute/app/CMakeLists.txt;252;add_test;/work/wt/z-compute/app/CMakeLists.txt;0;")
add_test([=[app_window_input_display_tests]=] "xvfb-run" "-a" "-n" "4317" "-s" "-noreset -screen 0 1920x1080x24" "/work/wt/z-compute/build-tsan/app/app_window_input_display_tests")
set_tests_properties([=[app_window_input_display_tests]=] PROPERTIES  ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1" _BACKTRACE_TRIPLES "/work/wt/z-compute/app/CMakeLists.txt;277;add_test;/work/wt/z-compute/app/CMakeLists.txt;0;")
add_test([=[app_dialog_display_tests]=] "xvfb-run" "-a" "-n" "4417" "-s" "-noreset" "/work/wt/z-compute/build-tsan/app/app_dialog_display_tests")
set_tests_properties([=[app_dialog_display_tests]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/z-compute/app/CMakeLists.txt;298;add_test;/work/wt/z-compute/app/CMakeLists.txt;0;")
add_test([=[service_answer_fuzzer.seeds]=] "/work/wt/z-compute/build-tsan/app/service_answer_fuzzer" "/work/wt/z-compute/app/tests/fuzz_seeds/service_answer_fuzzer")
set_tests_properties([=[service_answer_fuzzer.seeds]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/z-compute/cmake/engine.cmake;55;add_test;/work/wt/z-compute/app/CMakeLists.txt;314;engine_fuzzer;/work/wt/z-compute/app/CMakeLists.txt;0;")
add_test([=[service_settings_fuzzer.seeds]=] "/work/wt/z-compute/build-tsan/app/service_settings_fuzzer" "/work/wt/z-compute/app/tests/fuzz_seeds/service_settings_fuzzer")
set_tests_properties([=[service_settings_fuzzer.seeds]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/z-compute/cmake/engine.cmake;55;add_test;/work/wt/z-compute/app/CMakeLists.txt;315;engine_fuzzer;/work/wt/z-compute/app/CMakeLists.txt;0;")
