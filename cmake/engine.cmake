# Helpers shared by every folder's CMakeLists.txt.

# engine_library(name SOURCES ... DEPS ...): one library per folder.
function(engine_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} ${ENGINE_LIBRARY_KIND} ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  if(ENGINE_SHARED_LIBRARIES)
    # Calls inside one source file bind to its own definitions, as in a static link: a program
    # that replaces an engine entry point (engine_wrap_symbols) sees the same calls in either build.
    target_compile_options(${name} PRIVATE -fno-semantic-interposition)
  endif()
  if(ENGINE_MEMORY_PASSTHROUGH)
    target_compile_definitions(${name} PRIVATE ENGINE_MEMORY_PASSTHROUGH=1)
  endif()
  # In fuzz builds every library records coverage, so that the fuzz targets are guided by the code
  # they drive, not only by their own sources.
  if(ENGINE_FUZZ)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
endfunction()

# engine_tests(name SOURCES ... DEPS ... [LABELS ...] [RUNNER command ...] [MAIN]): one test program, its tests registered
# with CTest one by one. Without MAIN the program links gtest_main.
function(engine_tests name)
  if(NOT ENGINE_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "MAIN" "" "SOURCES;DEPS;LABELS;RUNNER" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock)
  if(NOT ARG_MAIN)
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  # A command the program runs under, for listing its cases and for each case (a virtual display).
  if(ARG_RUNNER)
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${ARG_RUNNER}")
  endif()
  # Listing the cases starts the program (under its runner, a virtual display that takes a while to
  # come up on a loaded machine): a generous limit, not the default few seconds.
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 300 PROPERTIES LABELS "${ARG_LABELS}")
endfunction()

# engine_fuzzer(name SOURCES ... DEPS ...): a libFuzzer target. In a fuzz build it links libFuzzer;
# otherwise it links a small driver that runs the target over its seed inputs, so every build
# compiles it and the test run feeds it the seeds in tests/fuzz_seeds/<name>/ when they exist.
function(engine_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  if(ENGINE_FUZZ)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  else()
    target_link_libraries(${name} PRIVATE fuzz_driver)
  endif()
  set_property(GLOBAL APPEND PROPERTY ENGINE_FUZZERS ${name})
  if(ENGINE_TESTS AND NOT ENGINE_FUZZ)
    add_test(NAME ${name}.seeds COMMAND ${name} ${CMAKE_CURRENT_SOURCE_DIR}/tests/fuzz_seeds/${name})
  endif()
endfunction()

# engine_bench(name SOURCES ... DEPS ...): a Google Benchmark program under bench/.
function(engine_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
endfunction()

# engine_wrap_symbols(target SYMBOLS ...): the program's __wrap_<symbol> receives every call of each
# (mangled) symbol and reaches the original as __real_<symbol>. With static libraries the linker's
# --wrap does it; with shared libraries the program defines the symbol itself (exported, so that the
# libraries' calls bind to it) and __real_<symbol> finds the library's definition at its first call.
set(ENGINE_SYMBOL_FORWARDER_TEMPLATE ${CMAKE_CURRENT_LIST_DIR}/symbol_forwarder.cpp.in)
function(engine_wrap_symbols target)
  cmake_parse_arguments(ARG "" "" "SYMBOLS" ${ARGN})
  foreach(symbol IN LISTS ARG_SYMBOLS)
    if(ENGINE_SHARED_LIBRARIES)
      set(forwarder ${CMAKE_BINARY_DIR}/symbol_forwarders/${symbol}.cpp)
      if(NOT EXISTS ${forwarder})
        set(ENGINE_FORWARDED_SYMBOL ${symbol})
        configure_file(${ENGINE_SYMBOL_FORWARDER_TEMPLATE} ${forwarder} @ONLY)
      endif()
      target_sources(${target} PRIVATE ${forwarder})
      target_link_options(${target} PRIVATE -Wl,--defsym=${symbol}=__wrap_${symbol})
    else()
      target_link_options(${target} PRIVATE -Wl,--wrap=${symbol})
    endif()
  endforeach()
  if(ENGINE_SHARED_LIBRARIES)
    target_link_libraries(${target} PRIVATE ${CMAKE_DL_LIBS})
  endif()
endfunction()

# engine_count_allocations(target): counts the program's calls into the engine allocator
# (foundation/tests/memory/allocation_counter.h) by wrapping the entry points at link time.
function(engine_count_allocations target)
  target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/foundation/tests/memory/allocation_counter.cpp)
  engine_wrap_symbols(${target} SYMBOLS _Z14AllocateTaggedmmijPKci _Z15AllocateAlignedmimPKci
                      _Z16ReallocateTaggedPvmmijPKci _Z20AllocateDefaultLabelm _Z11OperatorNewm _Z16OperatorNewArraym)
endfunction()

# The script binding tables and their generator. engine_generated_bindings(target [CORE]
# [LIBRARY name] [TABLES ...]) writes the C++ of the tables whose library is name (the target's by
# default) into the build tree and compiles it into the target; CORE adds the core registration
# table. The bodies of custom rows include "<library>_bindings.gen.h".
set(ENGINE_BINDING_GENERATOR ${PROJECT_SOURCE_DIR}/tools/bindings/generate_bindings.py)
file(GLOB ENGINE_BINDING_TABLES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/scripting/bindings/tables/*.yaml)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
function(engine_generated_bindings target)
  cmake_parse_arguments(ARG "CORE" "LIBRARY" "TABLES" ${ARGN})
  set(library ${target})
  if(ARG_LIBRARY)
    set(library ${ARG_LIBRARY})
  endif()
  set(tables ${ENGINE_BINDING_TABLES})
  if(ARG_TABLES)
    set(tables ${ARG_TABLES})
  endif()
  set(folder ${CMAKE_CURRENT_BINARY_DIR}/generated_bindings/${library})
  set(core_option "")
  if(ARG_CORE)
    set(core_option --core)
  endif()
  add_custom_command(OUTPUT ${folder}/${library}_bindings.gen.cpp ${folder}/${library}_bindings.gen.h
    COMMAND Python3::Interpreter ${ENGINE_BINDING_GENERATOR} ${tables} --library ${library} ${core_option}
            --cpp ${folder}/${library}_bindings.gen.cpp --header ${folder}/${library}_bindings.gen.h
            --header-include ${library}_bindings.gen.h
    DEPENDS ${ENGINE_BINDING_GENERATOR} ${tables}
    COMMENT "Generating the ${library} script bindings")
  target_sources(${target} PRIVATE ${folder}/${library}_bindings.gen.cpp)
  if(ENGINE_WERROR)
    # The generator's output is checked by its own tests; a warning in it must not stop a build.
    set_source_files_properties(${folder}/${library}_bindings.gen.cpp TARGET_DIRECTORY ${target}
                                PROPERTIES COMPILE_OPTIONS -Wno-error)
  endif()
  if(ENGINE_BINDING_CALL_COUNTS)
    # Each binding counts its engine calls for the tests (the generated file alone is built so).
    set_source_files_properties(${folder}/${library}_bindings.gen.cpp TARGET_DIRECTORY ${target}
                                PROPERTIES COMPILE_DEFINITIONS ENGINE_BINDING_CALL_COUNTS)
  endif()
  target_include_directories(${target} PRIVATE ${folder})
endfunction()
