/*
 * Rewrites one channel of a strided vertex array from one component format to another, where
 * exactly one side is 32-bit float. ConvertVertexChannel checks the pair, prepares the bytes for
 * components the source lacks, then picks a ConvertLoop instance whose lambda converts a single
 * component. The fill bytes go through the same encoders as the vertex data, so a default value is
 * stored just as an equal source value would be.
 */
#include "render/geometry/vertex/vertex_channel_conversion.h"

#include <cstring>

#include "foundation/math/gradient.h"
#include "foundation/reporting/report.h"
#include "render/geometry/vertex/vertex_format.h"

namespace {

// Copies bytes instead of casting the pointer, since a component sits at an arbitrary byte offset
// and need not be aligned for a float.
inline float LoadFloat(const uint8_t* p) {
  float value;
  std::memcpy(&value, p, 4);
  return value;
}
inline void StoreFloat(uint8_t* p, float value) { std::memcpy(p, &value, 4); }

// The truncating table method of the foundation's float-to-half, with the tables read once per
// channel instead of once per component.
struct HalfEncoder {
  const uint16_t* base = GetHalfFloatBaseTable();
  const uint8_t* shift = GetHalfFloatShiftTable();
  uint16_t operator()(float value) const {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    const uint32_t exponent = (bits >> 23) & 0xFF;
    // The sign moves from bit 31 to bit 15, the exponent alone selects both table entries, and the
    // shift drops the low mantissa bits without rounding.
    return static_cast<uint16_t>(((bits >> 16) & 0x8000) | base[exponent] | ((bits & 0x7FFFFF) >> shift[exponent]));
  }
};

// A NaN fails the first test and comes back as low, which is why that test is written negated.
inline float Clamp(float value, float low, float high) {
  // NaN compares false both ways and so stays out of the integer casts below.
  if (!(value >= low)) return low;
  if (!(value <= high)) return high;
  return value;
}

// One loop over the vertices with the pair's component rule; the tail components of the destination
// (beyond the source's) are the precomputed fill bytes.
template <uint32_t kSourceSize, uint32_t kDestinationSize, typename Convert>
void ConvertLoop(uint32_t vertexCount, const uint8_t* source, uint32_t sourceStride, uint8_t* destination,
                 uint32_t destinationStride, uint32_t components, uint32_t destinationDimension,
                 const uint8_t* fill, Convert convert) {
  // The caller passes components no larger than destinationDimension, so this unsigned subtraction
  // cannot wrap. With 2 source components and 4 half-float destination ones, 4 tail bytes are
  // copied from offset 4.
  const uint32_t tailBytes = (destinationDimension - components) * kDestinationSize;
  const uint32_t tailOffset = components * kDestinationSize;
  for (uint32_t v = 0; v < vertexCount; ++v) {
    for (uint32_t c = 0; c < components; ++c) convert(source + c * kSourceSize, destination + c * kDestinationSize);
    if (tailBytes != 0) std::memcpy(destination + tailOffset, fill + tailOffset, tailBytes);
    source += sourceStride;
    destination += destinationStride;
  }
}

}  // namespace

uint8_t QuantizeUnitFloat(float value) {
  return static_cast<uint8_t>(Clamp(value, 0.0f, kVertexUnitValue) * kUNorm8Scale + kVertexRoundingBias);
}

// The cast cuts toward zero, so the one bias that rounds positive values does not suit negative
// ones; those take a further correction after it.
int8_t QuantizeSignedUnitFloat(float value) {
  float scaled = Clamp(value, kSNorm8LowerBound, kVertexUnitValue) * kSNorm8EncodeFactor + kVertexRoundingBias;
  if (scaled < 0.0f) scaled -= kSNorm8NegativeCorrection;
  return static_cast<int8_t>(scaled);
}

bool ConvertVertexChannel(uint32_t sourceFormat, uint32_t destinationFormat, uint32_t vertexCount, const uint8_t* source,
                          uint32_t sourceStride, uint32_t sourceDimension, uint8_t* destination,
                          uint32_t destinationStride, uint32_t destinationDimension, float fourthDefault) {
  // Equal formats are refused, and so are two different non-float formats: half to UNorm8, say,
  // reports an error and leaves the destination untouched.
  const bool supported = sourceFormat != destinationFormat &&
                         (sourceFormat == kVertexFormatFloat32 || destinationFormat == kVertexFormatFloat32) &&
                         sourceFormat < kVertexFormatCount && destinationFormat < kVertexFormatCount;
  if (!supported) {
    ENGINE_ERROR("ConvertVertexChannel: no conversion from vertex format %u to %u", sourceFormat, destinationFormat);
    return false;
  }
  // The fill array holds four components of at most 4 bytes, so a larger dimension would read past
  // it. Source components beyond the destination's dimension are dropped.
  if (destinationDimension > 4) destinationDimension = 4;
  const uint32_t components = sourceDimension < destinationDimension ? sourceDimension : destinationDimension;
  // The bytes of the filled components: zero, and component 3 the converted default.
  uint8_t fill[16] = {};
  const uint32_t size = GetVertexFormatSize(destinationFormat);
  // Component 3 lies at 3 * size, the offset it has within a destination vertex: 12 for floats, 6
  // for halves, 3 for bytes. A destination with fewer than four components never reads it.
  switch (destinationFormat) {
    case kVertexFormatFloat32: StoreFloat(fill + 12, fourthDefault); break;
    case kVertexFormatFloat16: {
      const uint16_t half = HalfEncoder()(fourthDefault);
      std::memcpy(fill + 3 * size, &half, 2);
      break;
    }
    case kVertexFormatUNorm8: fill[3] = QuantizeUnitFloat(fourthDefault); break;
    case kVertexFormatSNorm8: fill[3] = static_cast<uint8_t>(QuantizeSignedUnitFloat(fourthDefault)); break;
  }
  if (sourceFormat == kVertexFormatFloat32) {
    switch (destinationFormat) {
      case kVertexFormatFloat16: {
        // Built once and captured by value, so the table getters are not called again for each
        // vertex.
        const HalfEncoder encode;
        ConvertLoop<4, 2>(vertexCount, source, sourceStride, destination, destinationStride, components,
                          destinationDimension, fill, [encode](const uint8_t* s, uint8_t* d) {
                            const uint16_t half = encode(LoadFloat(s));
                            std::memcpy(d, &half, 2);
                          });
        break;
      }
      case kVertexFormatUNorm8:
        ConvertLoop<4, 1>(vertexCount, source, sourceStride, destination, destinationStride, components,
                          destinationDimension, fill,
                          [](const uint8_t* s, uint8_t* d) { *d = QuantizeUnitFloat(LoadFloat(s)); });
        break;
      case kVertexFormatSNorm8:
        ConvertLoop<4, 1>(vertexCount, source, sourceStride, destination, destinationStride, components,
                          destinationDimension, fill, [](const uint8_t* s, uint8_t* d) {
                            *d = static_cast<uint8_t>(QuantizeSignedUnitFloat(LoadFloat(s)));
                          });
        break;
    }
    return true;
  }
  // The source is not float here, so the check above guarantees a float destination, and each loop
  // writes 4 bytes per component.
  switch (sourceFormat) {
    case kVertexFormatFloat16:
      ConvertLoop<2, 4>(vertexCount, source, sourceStride, destination, destinationStride, components,
                        destinationDimension, fill, [](const uint8_t* s, uint8_t* d) {
                          uint16_t half;
                          std::memcpy(&half, s, 2);
                          StoreFloat(d, HalfToFloat(half));
                        });
      break;
    case kVertexFormatUNorm8:
      ConvertLoop<1, 4>(vertexCount, source, sourceStride, destination, destinationStride, components,
                        destinationDimension, fill,
                        [](const uint8_t* s, uint8_t* d) { StoreFloat(d, static_cast<float>(*s) / kUNorm8Scale); });
      break;
    case kVertexFormatSNorm8:
      ConvertLoop<1, 4>(vertexCount, source, sourceStride, destination, destinationStride, components,
                        destinationDimension, fill, [](const uint8_t* s, uint8_t* d) {
                          // The byte must become signed before it is widened: 0xFF has to decode
                          // from -1, not from 255.
                          StoreFloat(d, static_cast<float>(static_cast<int8_t>(*s)) * kSNorm8DecodeFactor);
                        });
      break;
  }
  return true;
}
