# Writes the SPIR-V file INPUT as a C++ array of 32-bit words named NAME into OUTPUT, so that the
# back-end carries its built-in kernels in the library.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" length)
math(EXPR words "${length} / 8")
set(body "")
set(position 0)
while(position LESS length)
  # SPIR-V words are stored little-endian.
  string(SUBSTRING "${hex}" ${position} 8 word)
  string(SUBSTRING "${word}" 0 2 b0)
  string(SUBSTRING "${word}" 2 2 b1)
  string(SUBSTRING "${word}" 4 2 b2)
  string(SUBSTRING "${word}" 6 2 b3)
  string(APPEND body "0x${b3}${b2}${b1}${b0}u,")
  math(EXPR position "${position} + 8")
  math(EXPR column "${position} % 64")
  if(column EQUAL 0)
    string(APPEND body "\n")
  endif()
endwhile()
file(WRITE ${OUTPUT} "// Generated from ${SOURCE_NAME}; do not edit.\n#include <cstddef>\n#include <cstdint>\n\n"
     "extern const uint32_t ${NAME}[];\nextern const size_t ${NAME}WordCount;\n"
     "const uint32_t ${NAME}[] = {\n${body}};\nconst size_t ${NAME}WordCount = ${words};\n")
