// The row functions of the image engine: converters between pixel formats, point and bilinear
// scalers, and the converter record that chains two of them through an intermediate format. A
// row function works on one row; the blits look them up once and run them on every row.
#pragma once

#include <cstdint>

#include "graphics/pixel_formats/texture_format.h"

// The argument block of every row function.
struct RowJob {
  uint8_t* destination = nullptr;
  const uint8_t* source = nullptr;
  const uint8_t* secondSource = nullptr;  // bilinear scalers only: the next source row
  int32_t count = 0;                      // destination pixels
  int32_t sourceCount = 0;                // scalers: source pixels (the right neighbour is clamped)
  uint32_t start = 0;                     // horizontal source position of pixel 0, unsigned 16.16
  uint32_t step = 0;                      // horizontal step, 16.16
  uint32_t weight = 0;                    // byte rows: 16-bit fraction of the vertical position
  float floatWeight = 0.0f;               // floating-point rows: weight of the second row
};

using RowFunction = void (*)(const RowJob& job);

// Kind 0 runs one function; kind 1 runs two through an intermediate format, in a scratch row that
// grows to the pixel count plus one zeroed spare pixel. The scratch is freed with the converter.
struct RowConverter {
  int32_t kind = 0;
  RowFunction first = nullptr;
  RowFunction second = nullptr;
  uint8_t* scratch = nullptr;
  int32_t scratchCapacity = 0;  // pixels
  int32_t intermediateBytes = 0;
  // Handed to each function in the job's weight field (the packer-backed functions take their
  // format there; converters have no vertical weight).
  uint32_t firstArgument = 0;
  uint32_t secondArgument = 0;

  RowConverter() = default;
  RowConverter(const RowConverter&) = delete;
  RowConverter& operator=(const RowConverter&) = delete;
  RowConverter(RowConverter&& other) noexcept { *this = static_cast<RowConverter&&>(other); }
  RowConverter& operator=(RowConverter&& other) noexcept;
  ~RowConverter();

  bool IsValid() const { return first != nullptr; }
  // Converts count pixels; false (reported) when the scratch row cannot be had.
  bool Run(uint8_t* destination, const uint8_t* source, int32_t count);
};

// The 13 formats converted by the byte-family row functions (format 5 is their intermediate).
bool IsByteFamilyFormat(TextureFormat format);
// Whether the floating-point engine converts the format (IsFloatFormat or IsHalfFloatFormat).
bool IsFloatFamilyFormat(TextureFormat format);

// The direct converter between two byte-family formats, or kind 1 through format 5. Formats the
// pixel packers take both ways (16-bit channels, packed 4:2:2) convert through format 5 as well.
// Invalid for equal formats and for formats neither the family nor the packers hold.
RowConverter FindByteRowConverter(TextureFormat from, TextureFormat to);
// kind 0 the direct converter (null when the pair has none), 1 the point scaler, 2 the bilinear
// scaler of format from (to must equal from for the scalers; null when there is none).
RowFunction FindByteRowFunction(TextureFormat from, TextureFormat to, int32_t kind);

// The 16.16 start and step along one axis: mode 1 point sampling (half a step in), mode 2 bilinear
// (pixel centres aligned when shrinking, end pixels aligned otherwise; the enlarging step is rounded
// up so that the last destination pixel lands on the last source pixel).
void GetScaleSteps(int32_t mode, int32_t sourceSize, int32_t destinationSize, uint32_t* start, uint32_t* step);
