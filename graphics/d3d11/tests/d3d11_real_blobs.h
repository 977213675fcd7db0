// Compiled shader containers carried by the vkd3d demo programs, found by their DXBC tag and total
// size word. Tests that need them skip when the programs are not installed.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

inline std::vector<std::vector<uint8_t>> FindDxbcBlobsIn(const char* path) {
  std::ifstream file(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::vector<uint8_t>> blobs;
  for (size_t at = 0; at + 32 <= bytes.size(); ++at) {
    if (memcmp(bytes.data() + at, "DXBC", 4) != 0) continue;
    uint32_t size;
    memcpy(&size, bytes.data() + at + 24, 4);
    if (size < 32 || size > bytes.size() - at) continue;
    blobs.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                       bytes.begin() + static_cast<std::ptrdiff_t>(at + size));
    at += size - 1;
  }
  return blobs;
}

// The blob of that total size from the program; empty when absent.
inline std::vector<uint8_t> FindDxbcBlob(const char* path, uint32_t size) {
  for (std::vector<uint8_t>& blob : FindDxbcBlobsIn(path)) {
    if (blob.size() == size) return blob;
  }
  return {};
}

constexpr const char* kGearsProgram = "/usr/bin/vkd3d-gears";
constexpr const char* kTriangleProgram = "/usr/bin/vkd3d-triangle";
// The triangle's vertex shader (POSITION, COLOR) and pixel shader; the gears' vertex shader
// (POSITION, NORMAL, DIFFUSE, TRANSFORM).
constexpr uint32_t kTriangleVertexShaderSize = 324;
constexpr uint32_t kTrianglePixelShaderSize = 248;
constexpr uint32_t kGearsVertexShaderSize = 1232;
