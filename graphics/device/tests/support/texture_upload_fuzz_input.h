// The input of the back-ends' texture upload fuzzers, and the uploads one input runs: an 8-byte header (kind, format, width, height,
// mip count, mode and colour-space bits, two further bytes) and the payload, held in a buffer of
// exactly its own size so that any read past what the caller holds shows as an overflow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "graphics/device/render_device.h"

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

// The third kind of upload a back-end offers: 2D arrays or volumes.
enum class FuzzThirdUpload { kArray, kVolume };

// One input through the 2D, cube and third uploads, or the region update of an 8 x 8 texture (of
// RGBA, or alternately DXT1 with blockRegions), run twice when the input asks; then the texture goes.
inline void RunTextureUploadFuzzCase(RenderDevice& device, const TextureUploadFuzzInput& in, FuzzThirdUpload third,
                                     bool blockRegions) {
  const TextureId texture = 1;
  for (int pass = 0; pass < (in.again ? 2 : 1); ++pass) {
    switch (in.kind) {
      case 0:
        device.UploadTexture2D(texture, 2, in.Data(), in.DataSize(), in.width, in.height, in.format, in.mips, 0,
                               in.mode, in.colorSpace);
        break;
      case 1:
        device.UploadTextureCube(texture, in.Data(), in.DataSize() / 6, in.DataSize(), in.width, in.format, in.mips, 0,
                                 in.colorSpace);
        break;
      case 2:
        if (third == FuzzThirdUpload::kArray) {
          const int32_t slices = 1 + (in.extra[0] % 4);
          device.UploadTexture2DArray(texture, in.Data(), in.DataSize() / slices, in.width, in.height, slices,
                                      in.format, in.mips, 0, in.colorSpace);
        } else {
          device.UploadTexture3D(texture, in.Data(), in.DataSize(), in.width, in.height, 1 + (in.extra[0] % 5),
                                 in.format, in.mips, 0);
        }
        break;
      default:
        device.UploadTexture2D(texture, 2, in.Data(), in.DataSize(), 8, 8,
                               blockRegions && in.extra[0] % 2 != 0 ? 10 : 4, 1, 0, 0, 0);
        device.UpdateTextureRegion(texture, in.mips % 2, in.width % 9, in.height % 9, in.extra[0] % 9,
                                   in.extra[1] % 9, in.format, in.Data(), in.DataSize(), 0);
        break;
    }
  }
  device.DeleteTexture(texture);
}
