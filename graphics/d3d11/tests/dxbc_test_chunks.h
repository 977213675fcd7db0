// A container chunk of the tests: its tag, its size and the data words.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

inline std::vector<uint8_t> MakeDxbcTestChunk(const char tag[4], const std::vector<uint32_t>& words) {
  std::vector<uint8_t> chunk(8 + 4 * words.size());
  memcpy(chunk.data(), tag, 4);
  const auto size = static_cast<uint32_t>(4 * words.size());
  memcpy(chunk.data() + 4, &size, 4);
  memcpy(chunk.data() + 8, words.data(), size);
  return chunk;
}
