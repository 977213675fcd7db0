# Every header of the tree, compiled three times over: all of them in one translation unit in sorted
# order and again in reversed order, so that a name defined in two headers fails the build whichever
# comes first, and each alone, so that a header that does not stand on its
# own fails it. The list is a glob, read again at every build, so new headers join by themselves.
file(GLOB_RECURSE engine_headers CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}
     ${PROJECT_SOURCE_DIR}/*.h)
list(FILTER engine_headers EXCLUDE REGEX "^(build|\\.)")
list(SORT engine_headers)

set(header_check_folder ${CMAKE_BINARY_DIR}/header_checks)
set(all_headers_text "// Generated: every header of the tree in one translation unit.\n")
set(header_alone_sources "")
foreach(header IN LISTS engine_headers)
  string(APPEND all_headers_text "#include \"${header}\"\n")
  string(REGEX REPLACE "\\.h$" ".cpp" alone "${header_check_folder}/alone/${header}")
  # Written only when it changes, so that a new glob result rebuilds only what is new.
  file(CONFIGURE OUTPUT ${alone} CONTENT "#include \"${header}\"\n")
  list(APPEND header_alone_sources ${alone})
endforeach()
file(CONFIGURE OUTPUT ${header_check_folder}/all_headers.cpp CONTENT "${all_headers_text}")
set(reversed_headers ${engine_headers})
list(REVERSE reversed_headers)
set(reversed_text "// Generated: every header of the tree in one translation unit, last first.\n")
foreach(header IN LISTS reversed_headers)
  string(APPEND reversed_text "#include \"${header}\"\n")
endforeach()
file(CONFIGURE OUTPUT ${header_check_folder}/all_headers_reversed.cpp CONTENT "${reversed_text}")

find_package(GTest REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(HEADER_CHECK_MONO REQUIRED IMPORTED_TARGET mono-2)
pkg_check_modules(HEADER_CHECK_BULLET REQUIRED IMPORTED_TARGET bullet)
function(header_check_target name)
  add_library(${name} OBJECT ${ARGN})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  # The include folders of what the headers use, without linking any of it.
  target_include_directories(${name} SYSTEM PRIVATE
    $<TARGET_PROPERTY:GTest::gtest,INTERFACE_INCLUDE_DIRECTORIES>
    $<TARGET_PROPERTY:PkgConfig::HEADER_CHECK_MONO,INTERFACE_INCLUDE_DIRECTORIES>
    $<TARGET_PROPERTY:PkgConfig::HEADER_CHECK_BULLET,INTERFACE_INCLUDE_DIRECTORIES>)
endfunction()
header_check_target(all_headers ${header_check_folder}/all_headers.cpp)
header_check_target(all_headers_reversed ${header_check_folder}/all_headers_reversed.cpp)
header_check_target(each_header_alone ${header_alone_sources})
