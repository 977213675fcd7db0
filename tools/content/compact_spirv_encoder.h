// The content tool's side of the compact SPIR-V encoding: SPIR-V words in, a stream the Vulkan
// back-end's decoder reads back word for word.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// False (out cleared) for code that is not whole SPIR-V of version 1.0 or 1.1, or whose
// instructions do not fit the encoding.
bool EncodeCompactSpirv(const uint32_t* words, size_t wordCount, std::vector<uint8_t>& out);
