// Arbitrary shader text split into its blocks and the rest: every byte of the source ends up in
// exactly one of the two (each block followed by its line end), whatever the parentheses.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "graphics/device/programs/gpu_programs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const std::string source(reinterpret_cast<const char*>(data), size);
  CoreString blocks, rest;
  ExtractShaderBlocks(blocks, "uniforms", source.c_str(), rest);
  size_t lines = 0;
  for (size_t i = 0; i < blocks.Size(); ++i) lines += blocks[i] == '\n' ? 1 : 0;
  // The source stops at its first zero byte; block texts may hold line ends of their own.
  const size_t length = std::strlen(source.c_str());
  if (blocks.Size() + rest.Size() < length || blocks.Size() + rest.Size() > length + lines) std::abort();
  return 0;
}
