// Colour conversion of decoded video frames: 4:2:0 YUV planes into the video texture's pixels
// (byte 0 alpha is kept, bytes 1 to 3 red, green, blue), bottom row first. Table-driven in 2 x 2
// blocks of pixels, with integer arithmetic only.
#pragma once

#include <cstdint>

// One decoded frame as the decoder hands it over.
struct YuvFrame {
  const uint8_t* y = nullptr;
  const uint8_t* u = nullptr;
  const uint8_t* v = nullptr;
  int32_t width = 0;  // picture size
  int32_t height = 0;
  int32_t yStride = 0;
  int32_t chromaStride = 0;
  int32_t offsetX = 0;  // picture offset in the luma plane
  int32_t offsetY = 0;
};

// Builds the tables once per process.
void InitYuvTables();
// Writes the picture into width x height pixels rows rowBytes apart (pixels of 4 bytes); only
// pixels inside both the picture and the destination are written.
void ConvertYuvToRgb(uint8_t* destination, int32_t width, int32_t height, int32_t rowBytes, const YuvFrame& frame);
