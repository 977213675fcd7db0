#include "render/textures/texture_decode_values.h"

void GetTextureDecodeVector(float out[4], int32_t decodeKind, int32_t colorSpaceFlag) {
  // Linear textures hold the range's curve already applied, so only its scale remains.
  const bool linear = colorSpaceFlag != 0;
  float scale = 1.0f, exponent = 1.0f;
  switch (decodeKind) {
    case 1:
    case 7:
      scale = linear ? 34.49f : 5.0f;
      exponent = linear ? 2.2f : 1.0f;
      break;
    case 2:
    case 5:
      scale = linear ? 4.59f : 2.0f;
      exponent = linear ? 2.2f : 1.0f;
      break;
    case 4:
      scale = 1.0f;
      exponent = 0.0f;
      break;
    default: break;
  }
  out[0] = scale;
  out[1] = exponent;
  out[2] = 0.0f;
  out[3] = 0.0f;
}
