# Every header of the tree, compiled three times over: all of them in one translation unit in sorted
# order and again in reversed order, so that a name defined in two headers fails the build whichever
# comes first, and each alone, so that a header that does not stand on its
# own fails it. The list is a glob, read again at every build, so new headers join by themselves.
file(GLOB_RECURSE engine_headers CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}
     ${PROJECT_SOURCE_DIR}/*.h)
list(FILTER engine_headers EXCLUDE REGEX "^(build|\\.)")
list(SORT engine_headers)
# The Direct3D 12 headers sit on vkd3d's declarations, which the Direct3D 11 layer's own HRESULT and
# IUnknown clash with: they are checked together in units of their own, and each alone.
set(d3d12_headers ${engine_headers})
list(FILTER d3d12_headers INCLUDE REGEX "^(platform|graphics)/d3d12/")
list(FILTER engine_headers EXCLUDE REGEX "^(platform|graphics)/d3d12/")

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

set(d3d12_text "// Generated: every Direct3D 12 header in one translation unit.\n")
set(d3d12_reversed_text "// Generated: every Direct3D 12 header in one translation unit, last first.\n")
set(d3d12_alone_sources "")
foreach(header IN LISTS d3d12_headers)
  string(APPEND d3d12_text "#include \"${header}\"\n")
  string(REGEX REPLACE "\\.h$" ".cpp" alone "${header_check_folder}/alone/${header}")
  file(CONFIGURE OUTPUT ${alone} CONTENT "#include \"${header}\"\n")
  list(APPEND d3d12_alone_sources ${alone})
endforeach()
set(d3d12_reversed ${d3d12_headers})
list(REVERSE d3d12_reversed)
foreach(header IN LISTS d3d12_reversed)
  string(APPEND d3d12_reversed_text "#include \"${header}\"\n")
endforeach()
file(CONFIGURE OUTPUT ${header_check_folder}/d3d12_headers.cpp CONTENT "${d3d12_text}")
file(CONFIGURE OUTPUT ${header_check_folder}/d3d12_headers_reversed.cpp CONTENT "${d3d12_reversed_text}")
header_check_target(d3d12_headers ${header_check_folder}/d3d12_headers.cpp ${header_check_folder}/d3d12_headers_reversed.cpp
                    ${d3d12_alone_sources})
target_link_libraries(d3d12_headers PRIVATE d3d12_api_headers)
