// The tests' SPIR-V fixtures (compiled from tests/shaders/ by the build) and program blobs made of them.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "graphics/vulkan/vulkan_stage_code.h"

inline std::vector<uint8_t> ReadSpirvFixture(const std::string& directory, const char* name) {
  std::ifstream file(directory + "/" + name + ".spv", std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// A program blob of the given stages (empty: absent).
inline std::vector<uint8_t> MakeProgramBlob(const std::vector<std::vector<uint8_t>>& stages) {
  std::vector<uint8_t> blob(kVulkanProgramBlobHeaderSize, 0);
  blob[0] = 0x5A;
  for (size_t i = 0; i < stages.size(); ++i) {
    if (stages[i].empty()) continue;
    const uint32_t record[2] = {static_cast<uint32_t>(blob.size()), static_cast<uint32_t>(stages[i].size())};
    std::memcpy(blob.data() + 4 + 8 * i, record, 8);
    blob.insert(blob.end(), stages[i].begin(), stages[i].end());
  }
  return blob;
}
