// The input of the back-ends' texture upload fuzzers: an 8-byte header (kind, format, width, height,
// mip count, mode and colour-space bits, two further bytes) and the payload, held in a buffer of
// exactly its own size so that any read past what the caller holds shows as an overflow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct TextureUploadFuzzInput {
  int32_t kind;    // 0 to 3
  int32_t format;  // -2 to 67
  int32_t width;   // -1 to 68
  int32_t height;  // -1 to 68
  int32_t mips;    // 0 to 8
  int32_t mode;    // 0 or 2
  int32_t colorSpace;
  uint8_t extra[2];
  bool again;      // the upload runs twice
  std::vector<uint8_t> payload;
  const uint8_t* Data() const { return payload.empty() ? nullptr : payload.data(); }
  int32_t DataSize() const { return static_cast<int32_t>(payload.size()); }
};

// False for an input shorter than its header.
inline bool ParseTextureUploadFuzzInput(const uint8_t* bytes, size_t size, TextureUploadFuzzInput* input) {
  if (size < 8) return false;
  input->kind = bytes[0] % 4;
  input->format = bytes[1] % 70 - 2;
  input->width = bytes[2] % 70 - 1;
  input->height = bytes[3] % 70 - 1;
  input->mips = bytes[4] % 9;
  input->mode = (bytes[5] & 1) != 0 ? 2 : 0;
  input->colorSpace = (bytes[5] >> 1) & 1;
  input->extra[0] = bytes[6];
  input->extra[1] = bytes[7];
  input->again = (bytes[7] & 1) != 0;
  input->payload.assign(bytes + 8, bytes + size);
  return true;
}
