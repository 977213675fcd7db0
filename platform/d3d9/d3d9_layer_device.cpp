// The device: creation checks of textures and surfaces against the pools and the capabilities,
// bindings that hold references, stored render and sampler states, clears that write real bytes
// inside the viewport (and the scissor rectangle), stretch copies, and a reset that refuses while
// default-pool resources or extra back-buffer references are alive.
#include <cmath>
#include <cstring>

#include "platform/d3d9/d3d9_layer_objects.h"

namespace {

// Implements an in-memory Direct3D 9 device and its additional swap chain: calls are checked,
// mostly logged in one shared state object, and carried out on plain byte buffers. Setters fill
// slots and value tables that Clear, Present and the draw calls read later. Draws produce no
// pixels; they are checked against the scene flag and, except for user-pointer draws, the bound
// declaration, streams and indices, then counted. Textures and buffers each go through a common
// check before an object is made. Before Reset, callers must release their default-pool objects
// and back-buffer references.
D3D9LayerState& State() { return GetD3D9LayerState(); }

// The render states the device knows.
bool KnownRenderState(uint32_t state) {
  // The list has gaps, so a plain upper bound would not do: 9 and 14 are known, 10 is not.
  // SetRenderState and StoredRenderState index renderStates_ with the raw number only after this
  // check, so a number added here must also fit that array.
  static const uint32_t kStates[] = {
      7,   8,   9,   14,  15,  16,  19,  20,  22,  23,  24,  25,  26,  27,  28,  29,  34,  35,  36,  37,
      38,  48,  52,  53,  54,  55,  56,  57,  58,  59,  60,  128, 129, 130, 131, 132, 133, 134, 135, 136,
      137, 139, 140, 141, 142, 143, 145, 146, 147, 148, 151, 152, 154, 155, 156, 157, 158, 159, 160, 161,
      162, 163, 165, 166, 167, 168, 170, 171, 172, 173, 174, 175, 176, 178, 179, 180, 181, 182, 183, 184,
      185, 186, 187, 188, 189, 190, 191, 192, 193, 194, 195, 198, 199, 200, 201, 202, 203, 204, 205, 206,
      207, 208, 209};
  for (uint32_t known : kStates) {
    if (known == state) return true;
  }
  return false;
}

// The slot of a sampler number: 0 to 15, then 257 to 260; -1 for any other.
int32_t SamplerSlot(uint32_t sampler) {
  // Textures and sampler states share this numbering. With 16 pixel samplers and vertex samplers
  // starting at 257, sampler 258 becomes 16 + 258 - 257 = slot 17, while 256 falls between the
  // ranges and gives -1. Callers must test for a negative slot before indexing.
  if (sampler < kD3DPixelSamplerCount) return static_cast<int32_t>(sampler);
  if (sampler >= D3DVERTEXTEXTURESAMPLER0 && sampler < D3DVERTEXTEXTURESAMPLER0 + kD3DVertexSamplerCount) {
    return static_cast<int32_t>(kD3DPixelSamplerCount + sampler - D3DVERTEXTEXTURESAMPLER0);
  }
  return -1;
}

// Copies the bytes, since reading a float through an integer pointer would break the aliasing
// rules. 1.0f gives 0x3F800000.
uint32_t FloatBits(float value) {
  uint32_t bits;
  memcpy(&bits, &value, sizeof(bits));
  return bits;
}

// Moves the exponent from a bias of 127 to one of 15 and keeps the top 10 of 23 mantissa bits,
// cutting the rest off without rounding. For 1.0f the exponent is 127 - 127 + 15 = 15, which gives
// 0x3C00; 0.5f gives 0x3800.
uint16_t HalfOf(float value) {
  const uint32_t bits = FloatBits(value);
  const uint32_t sign = (bits >> 16) & 0x8000u;
  const int32_t exponent = static_cast<int32_t>((bits >> 23) & 0xFF) - 127 + 15;
  const uint32_t mantissa = bits & 0x7FFFFFu;
  // Magnitudes below 2^-14 become a zero that keeps its sign; no subnormal halves are produced. At
  // the other end, exponents of 31 and above become infinity, and since the mantissa is dropped
  // there, a NaN does too.
  if (exponent <= 0) return static_cast<uint16_t>(sign);
  if (exponent >= 31) return static_cast<uint16_t>(sign | 0x7C00u);
  return static_cast<uint16_t>(sign | static_cast<uint32_t>(exponent) << 10 | mantissa >> 13);
}

// Maps 0..255 onto the full range of a narrower or wider field, with 127 added to round to the
// nearest. Scale(128, 5) is (128 * 31 + 127) / 255 = 16, and 255 reaches the field's maximum, such
// as 1023 for 10 bits.
uint32_t Scale(uint32_t channel8, uint32_t bits) { return (channel8 * ((1u << bits) - 1) + 127) / 255; }

// One pixel of the colour in the format; false for a format a clear cannot write.
bool EncodeColor(D3DFORMAT format, D3DCOLOR color, uint8_t* out, uint32_t* size) {
  // The colour holds alpha in its top byte, then red, green and blue. The caller's buffer must
  // have room for 16 bytes, the widest format handled. When the answer is false, neither the
  // buffer nor the size has been written.
  const uint32_t a = color >> 24, r = (color >> 16) & 0xFF, g = (color >> 8) & 0xFF, b = color & 0xFF;
  uint32_t word = 0;
  switch (format) {
    case D3DFMT_A8R8G8B8: word = color; *size = 4; break;
    // Formats with unused bits store ones there, whatever alpha the colour carries, so two clears
    // that differ only in alpha leave identical bytes.
    case D3DFMT_X8R8G8B8: word = color | 0xFF000000u; *size = 4; break;
    case D3DFMT_A8B8G8R8: word = a << 24 | b << 16 | g << 8 | r; *size = 4; break;
    case D3DFMT_X8B8G8R8: word = 0xFF000000u | b << 16 | g << 8 | r; *size = 4; break;
    // Alpha has two bits and the colours ten each. Opaque red becomes 3 << 30 | 1023 << 20 =
    // 0xFFF00000. The A2B10G10R10 case below swaps the places of red and blue.
    case D3DFMT_A2R10G10B10: word = Scale(a, 2) << 30 | Scale(r, 10) << 20 | Scale(g, 10) << 10 | Scale(b, 10); *size = 4; break;
    case D3DFMT_A2B10G10R10: word = Scale(a, 2) << 30 | Scale(b, 10) << 20 | Scale(g, 10) << 10 | Scale(r, 10); *size = 4; break;
    case D3DFMT_R5G6B5: word = Scale(r, 5) << 11 | Scale(g, 6) << 5 | Scale(b, 5); *size = 2; break;
    case D3DFMT_X1R5G5B5: word = 0x8000u | Scale(r, 5) << 10 | Scale(g, 5) << 5 | Scale(b, 5); *size = 2; break;
    // One bit of alpha is a threshold: 127 stores 0 and 128 stores 1.
    case D3DFMT_A1R5G5B5: word = (a >= 128 ? 0x8000u : 0) | Scale(r, 5) << 10 | Scale(g, 5) << 5 | Scale(b, 5); *size = 2; break;
    case D3DFMT_A4R4G4B4: word = Scale(a, 4) << 12 | Scale(r, 4) << 8 | Scale(g, 4) << 4 | Scale(b, 4); *size = 2; break;
    case D3DFMT_X4R4G4B4: word = 0xF000u | Scale(r, 4) << 8 | Scale(g, 4) << 4 | Scale(b, 4); *size = 2; break;
    case D3DFMT_A8: word = a; *size = 1; break;
    // Formats with a single colour channel take red and ignore green and blue, here and in the
    // R32F and R16F cases below.
    case D3DFMT_L8: word = r; *size = 1; break;
    case D3DFMT_R32F: word = FloatBits(static_cast<float>(r) / 255.0f); *size = 4; break;
    case D3DFMT_R16F: word = HalfOf(static_cast<float>(r) / 255.0f); *size = 2; break;
    case D3DFMT_A16B16G16R16F: {
      // Four channels of 16 or 32 bits don't fit the 32-bit word, so both wide formats write the
      // buffer themselves and return early. Red comes first in memory, unlike in the A8R8G8B8
      // layout.
      const uint16_t halves[4] = {HalfOf(r / 255.0f), HalfOf(g / 255.0f), HalfOf(b / 255.0f), HalfOf(a / 255.0f)};
      memcpy(out, halves, 8);
      *size = 8;
      return true;
    }
    case D3DFMT_A32B32G32R32F: {
      const float floats[4] = {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
      memcpy(out, floats, 16);
      *size = 16;
      return true;
    }
    default: return false;
  }
  // Copies only the low bytes of the word for the narrow formats, which relies on a little-endian
  // machine.
  memcpy(out, &word, *size);
  return true;
}

// The depth-stencil value of a pixel in the format, keeping the parts a clear leaves.
void WriteDepthStencil(D3DFORMAT format, uint8_t* pixel, bool depth, float z, bool stencil, uint32_t value) {
  // The value is clamped first, so the scaled results below can't leave their fields. It is held
  // as a double because a float can't represent 4294967295 exactly.
  const double clamped = z < 0.0f ? 0.0 : z > 1.0f ? 1.0 : z;
  // These formats have no stencil bits, so a stencil-only clear leaves the pixel as it was. A
  // depth of 0.5 becomes lround(32767.5) = 32768.
  if (format == D3DFMT_D16 || format == D3DFMT_D16_LOCKABLE || format == D3DFMT_DF16) {
    if (depth) {
      const uint16_t word = static_cast<uint16_t>(std::lround(clamped * 65535.0));
      memcpy(pixel, &word, 2);
    }
    return;
  }
  if (format == D3DFMT_D15S1) {
    uint16_t word;
    memcpy(&word, pixel, 2);
    // Depth fills the upper 15 bits and stencil is bit 0, so each write masks in the other part.
    // Clearing depth to 1.0 gives 32767 << 1 = 0xFFFE plus the old stencil bit.
    if (depth) word = static_cast<uint16_t>((word & 1u) | std::lround(clamped * 32767.0) << 1);
    if (stencil) word = static_cast<uint16_t>((word & ~1u) | (value & 1u));
    memcpy(pixel, &word, 2);
    return;
  }
  uint32_t word;
  memcpy(&word, pixel, 4);
  if (format == D3DFMT_D32) {
    // The full 32-bit range needs llround, because long has only 32 bits on Windows and 4294967295
    // would not fit it as a signed number.
    if (depth) word = static_cast<uint32_t>(std::llround(clamped * 4294967295.0));
  } else {
    // Depth fills the upper 24 bits, and the low byte is stencil, part stencil or unused. The mask
    // limits a stencil write to the bits the format has: 0x1F written to D24X4S4 stores 0xF, and
    // D24X8 has a mask of 0, so its low byte stays. A depth write keeps the whole low byte.
    const uint32_t stencilMask = format == D3DFMT_D24X4S4 ? 0xFu : format == D3DFMT_D24X8 ? 0u : 0xFFu;
    if (depth) word = (word & 0xFFu) | static_cast<uint32_t>(std::lround(clamped * 16777215.0)) << 8;
    if (stencil) word = (word & ~stencilMask) | (value & stencilMask);
  }
  memcpy(pixel, &word, 4);
}

// A rectangle whose right and bottom edges are exclusive. The 64-bit members hold sums of unsigned
// viewport values without wrapping. Intersecting disjoint ranges leaves the edges crossed, such as
// 0..10 with 20..30 giving 20..10, which Empty reports, so test that after intersecting.
struct ClipRect {
  int64_t left, top, right, bottom;
  bool Empty() const { return left >= right || top >= bottom; }
  void Intersect(const ClipRect& other) {
    left = left > other.left ? left : other.left;
    top = top > other.top ? top : other.top;
    right = right < other.right ? right : other.right;
    bottom = bottom < other.bottom ? bottom : other.bottom;
  }
};

// The cast checks the real type, so an object of another class gives null just as a null pointer
// does. Callers that treat null as "unbind" must therefore look at the original pointer too.
D3D9LayerSurface* AsSurface(IUnknown* object) { return object != nullptr ? dynamic_cast<D3D9LayerSurface*>(object) : nullptr; }

// The inverse of HalfOf, and it also reads subnormal halves, which HalfOf doesn't produce. 0x3C00
// has exponent 15 and mantissa 0, so the value is 1024 * 2^(15 - 25) = 1.0; 0x0001 is 2^-24.
float HalfToFloat(uint16_t half) {
  const uint32_t sign = static_cast<uint32_t>(half & 0x8000u) << 16;
  const uint32_t exponent = (half >> 10) & 0x1Fu, mantissa = half & 0x3FFu;
  float value;
  if (exponent == 0) {
    value = std::ldexp(static_cast<float>(mantissa), -24);
  } else if (exponent == 31) {
    value = mantissa == 0 ? INFINITY : NAN;
  } else {
    value = std::ldexp(static_cast<float>(mantissa | 0x400u), static_cast<int>(exponent) - 25);
  }
  // The sign goes in as a bit at the end, so that negative zero and negative infinity survive.
  uint32_t bits;
  memcpy(&bits, &value, 4);
  bits |= sign;
  memcpy(&value, &bits, 4);
  return value;
}

// Bit fields of the packed 16-bit colour formats, lowest field first: {shift, width}.
struct PackedFields {
  int32_t count;
  uint32_t fields[4][2];
};
// Averaging treats the fields alike, so they carry positions and widths but no channel names. The
// formats with unused bits list those as a field too: if they are ones in every sample, they stay
// ones in the average. For any other format the output is left alone.
bool PackedFieldsOf(D3DFORMAT format, PackedFields* out) {
  switch (format) {
    case D3DFMT_R5G6B5: *out = {3, {{0, 5}, {5, 6}, {11, 5}}}; return true;
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5: *out = {4, {{0, 5}, {5, 5}, {10, 5}, {15, 1}}}; return true;
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4: *out = {4, {{0, 4}, {4, 4}, {8, 4}, {12, 4}}}; return true;
    default: return false;
  }
}

// The average of count samples of a pixel of the format, rounded to the nearest; a format whose
// channels the layer does not average takes the first sample.
void AverageSamples(D3DFORMAT format, uint32_t bytes, const uint8_t* const* samples, uint32_t count, uint8_t* out) {
  // The first sample is copied up front as the answer for a single sample and for formats that no
  // branch below handles, such as A2R10G10B10. There must be at least one sample, even for a count
  // of 0.
  memcpy(out, samples[0], bytes);
  if (count <= 1) return;
  PackedFields packed{};
  if (format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8 || format == D3DFMT_A8B8G8R8 ||
      format == D3DFMT_X8B8G8R8 || format == D3DFMT_A8 || format == D3DFMT_L8 || format == D3DFMT_A8L8 ||
      format == D3DFMT_R8G8B8) {
    // In these formats each channel is a whole byte, so bytes can be averaged without knowing
    // their order. Half the count is added to round: samples 0 and 255 give (255 + 1) / 2 = 128.
    for (uint32_t b = 0; b < bytes; ++b) {
      uint32_t sum = 0;
      for (uint32_t i = 0; i < count; ++i) sum += samples[i][b];
      out[b] = static_cast<uint8_t>((sum + count / 2) / count);
    }
  } else if (format == D3DFMT_A32B32G32R32F || format == D3DFMT_G32R32F || format == D3DFMT_R32F ||
             format == D3DFMT_A16B16G16R16F || format == D3DFMT_G16R16F || format == D3DFMT_R16F) {
    const bool half = format == D3DFMT_A16B16G16R16F || format == D3DFMT_G16R16F || format == D3DFMT_R16F;
    const uint32_t width = half ? 2 : 4;
    for (uint32_t c = 0; c < bytes / width; ++c) {
      float sum = 0.0f;
      for (uint32_t i = 0; i < count; ++i) {
        // Starts at zero because a half fills only two of the four bytes. The cast to 16 bits
        // further down then picks exactly those two.
        uint32_t stored = 0;
        memcpy(&stored, samples[i] + c * width, width);
        float value;
        memcpy(&value, &stored, 4);
        sum += half ? HalfToFloat(static_cast<uint16_t>(stored)) : value;
      }
      const float average = sum / static_cast<float>(count);
      uint32_t stored;
      memcpy(&stored, &average, 4);
      // Halves are summed as floats and converted back only once, so the truncation in HalfOf
      // happens a single time per channel.
      if (half) stored = HalfOf(average);
      memcpy(out + c * width, &stored, width);
    }
  } else if (PackedFieldsOf(format, &packed)) {
    uint32_t word = 0;
    for (int32_t f = 0; f < packed.count; ++f) {
      // An average can't exceed the largest sample, so the result stays within its mask and can't
      // spill into the next field. Five-bit samples 31 and 0 give (31 + 1) / 2 = 16.
      const uint32_t shift = packed.fields[f][0], mask = (1u << packed.fields[f][1]) - 1;
      uint32_t sum = 0;
      for (uint32_t i = 0; i < count; ++i) {
        uint16_t value;
        memcpy(&value, samples[i], 2);
        sum += (value >> shift) & mask;
      }
      word |= ((sum + count / 2) / count) << shift;
    }
    const auto value = static_cast<uint16_t>(word);
    memcpy(out, &value, 2);
  }
}

// The level as RGBA rows, top row first, for the presenter; false for a format a window cannot show.
bool ToRgbaRows(D3DFORMAT format, const D3D9LayerLevel& level, std::vector<uint8_t>* rgba) {
  if (format != D3DFMT_X8R8G8B8 && format != D3DFMT_A8R8G8B8 && format != D3DFMT_R5G6B5 &&
      format != D3DFMT_X1R5G5B5 && format != D3DFMT_A1R5G5B5) {
    return false;
  }
  // The output is tightly packed at four bytes a pixel, whereas source rows are stepped by the
  // level's pitch. The cast comes before the multiplication so that the size is computed in
  // size_t.
  rgba->resize(static_cast<size_t>(level.width) * level.height * 4);
  const uint32_t bytes = format == D3DFMT_X8R8G8B8 || format == D3DFMT_A8R8G8B8 ? 4 : 2;
  // Holds one pointer per sample plane, so the level's depth, which counts the planes of a back
  // buffer here, must not exceed 16.
  const uint8_t* samples[16];
  uint8_t resolved[4];
  for (uint32_t y = 0; y < level.height; ++y) {
    const uint8_t* row = level.bytes.data() + static_cast<size_t>(y) * level.pitch;
    uint8_t* out = rgba->data() + static_cast<size_t>(y) * level.width * 4;
    for (uint32_t x = 0; x < level.width; ++x, out += 4) {
      // A multisampled back buffer shows the average of its samples.
      for (uint32_t plane = 0; plane < level.depth; ++plane) {
        samples[plane] = row + static_cast<size_t>(plane) * level.slicePitch + x * bytes;
      }
      AverageSamples(format, bytes, samples, level.depth, resolved);
      if (format == D3DFMT_X8R8G8B8 || format == D3DFMT_A8R8G8B8) {
        const uint8_t* pixel = resolved;  // B, G, R, A in memory
        // Swaps blue and red, because the presenter expects red first. For X8R8G8B8 the unused
        // byte is replaced by 255, so the picture is opaque whatever the memory holds.
        out[0] = pixel[2];
        out[1] = pixel[1];
        out[2] = pixel[0];
        out[3] = format == D3DFMT_A8R8G8B8 ? pixel[3] : 255;
        continue;
      }
      // Packed channels are widened by a shift with zeros in the low bits. White in R5G6B5 comes
      // out as 248, 252, 248, and alpha is 255 even for A1R5G5B5.
      uint16_t word;
      memcpy(&word, resolved, 2);
      if (format == D3DFMT_R5G6B5) {
        out[0] = static_cast<uint8_t>((word >> 11) << 3);
        out[1] = static_cast<uint8_t>(((word >> 5) & 0x3F) << 2);
      } else {
        out[0] = static_cast<uint8_t>(((word >> 10) & 0x1F) << 3);
        out[1] = static_cast<uint8_t>(((word >> 5) & 0x1F) << 3);
      }
      out[2] = static_cast<uint8_t>((word & 0x1F) << 3);
      out[3] = 255;
    }
  }
  return true;
}

}  // namespace

// Works on a copy taken under the lock, so filling in the ordinal and the type doesn't alter the
// shared configuration.
D3DCAPS9 GetD3D9LayerCaps(uint32_t adapter, D3DDEVTYPE type) {
  std::lock_guard<std::recursive_mutex> lock(State().mutex);
  D3DCAPS9 caps = State().config.caps;
  caps.AdapterOrdinal = adapter;
  caps.DeviceType = type;
  return caps;
}

// Bit n of the mask stands for type n. A format without its own entry gets bits 2, 4 and 8, which
// is 0x114: type 4 shifts to 0x11 and passes, type 3 shifts to 0x22 and fails. The test against 16
// samples also keeps the shift below the width of the mask.
bool D3D9LayerMultisampleSupported(D3DFORMAT format, D3DMULTISAMPLE_TYPE multisample) {
  if (multisample == D3DMULTISAMPLE_NONE) return true;
  if (multisample > D3DMULTISAMPLE_16_SAMPLES) return false;
  std::lock_guard<std::recursive_mutex> lock(State().mutex);
  const auto found = State().config.multisampleTypes.find(format);
  const uint32_t mask = found != State().config.multisampleTypes.end() ? found->second : (1u << 2 | 1u << 4 | 1u << 8);
  return (mask >> multisample & 1u) != 0;
}

// fetch_add returns the count before this entry, so a value above zero means that another call on
// the device is still running. Nested entries on one thread look the same. That is why
// CreateRenderTarget and the integer constant setters take no guard themselves and leave it to the
// helper they call.
D3D9LayerDevice::EntryGuard::EntryGuard(D3D9LayerDevice* device) : device_(device) {
  if (device_->inside.fetch_add(1) > 0 && (device_->behaviorFlags & D3DCREATE_MULTITHREADED) == 0) {
    State().concurrentEntries.fetch_add(1);
  }
}

// Runs on each way out of a guarded method, early refusals included, so the entry count can't stay
// raised.
D3D9LayerDevice::EntryGuard::~EntryGuard() { device_->inside.fetch_sub(1); }

// Sets only the value tables. The back buffer and the depth surface come from
// CreateImplicitSurfaces, which can report failure by its result where a constructor can't.
D3D9LayerDevice::D3D9LayerDevice(uint32_t deviceAdapter, D3DDEVTYPE deviceType, uint32_t flags)
    : D3D9LayerObject("Device"), adapter(deviceAdapter), type(deviceType), behaviorFlags(flags) {
  ResetStates();
}

// The implicit surfaces carry two references, one from creation and one from their binding slot.
// The bindings go first, and then the device gives up its own references.
D3D9LayerDevice::~D3D9LayerDevice() {
  ReleaseBindings();
  if (backBuffer_ != nullptr) backBuffer_->Release();
  if (autoDepth_ != nullptr) autoDepth_->Release();
}

// Used by the constructor and by a successful pass through Reset's checks. Everything is zeroed
// first, so only defaults other than zero are listed. Bindings, viewport, scissor rectangle and
// the stream offsets and strides are not touched here.
void D3D9LayerDevice::ResetStates() {
  memset(vertexConstants_, 0, sizeof(vertexConstants_));
  memset(pixelConstants_, 0, sizeof(pixelConstants_));
  memset(integerConstants_, 0, sizeof(integerConstants_));
  memset(booleanConstants_, 0, sizeof(booleanConstants_));
  memset(renderStates_, 0, sizeof(renderStates_));
  renderStates_[D3DRS_ZENABLE] = D3DZB_TRUE;
  renderStates_[D3DRS_FILLMODE] = D3DFILL_SOLID;
  renderStates_[D3DRS_ZWRITEENABLE] = 1;
  renderStates_[D3DRS_SRCBLEND] = D3DBLEND_ONE;
  renderStates_[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
  renderStates_[D3DRS_CULLMODE] = D3DCULL_CCW;
  renderStates_[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
  renderStates_[D3DRS_STENCILFUNC] = renderStates_[D3DRS_CCW_STENCILFUNC] = D3DCMP_ALWAYS;
  for (uint32_t state : {D3DRS_STENCILFAIL, D3DRS_STENCILZFAIL, D3DRS_STENCILPASS, D3DRS_CCW_STENCILFAIL,
                         D3DRS_CCW_STENCILZFAIL, D3DRS_CCW_STENCILPASS}) {
    renderStates_[state] = D3DSTENCILOP_KEEP;
  }
  renderStates_[D3DRS_STENCILMASK] = renderStates_[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFFu;
  renderStates_[D3DRS_COLORWRITEENABLE] = renderStates_[D3DRS_COLORWRITEENABLE1] =
      renderStates_[D3DRS_COLORWRITEENABLE2] = renderStates_[D3DRS_COLORWRITEENABLE3] = 0xF;
  renderStates_[D3DRS_BLENDOP] = renderStates_[D3DRS_BLENDOPALPHA] = D3DBLENDOP_ADD;
  renderStates_[D3DRS_SRCBLENDALPHA] = D3DBLEND_ONE;
  renderStates_[D3DRS_DESTBLENDALPHA] = D3DBLEND_ZERO;
  // The table stores 32-bit integers, so a float state is kept as its bit pattern, as callers of
  // SetRenderState pass it.
  renderStates_[D3DRS_POINTSIZE] = FloatBits(1.0f);
  // Covers the pixel and the vertex sampler slots alike, since both live in the one table indexed
  // by SamplerSlot.
  for (auto& sampler : samplerStates_) {
    memset(sampler, 0, sizeof(sampler));
    sampler[D3DSAMP_ADDRESSU] = sampler[D3DSAMP_ADDRESSV] = sampler[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
    sampler[D3DSAMP_MAGFILTER] = sampler[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
    sampler[D3DSAMP_MAXANISOTROPY] = 1;
  }
}

// The new object gains its reference before the old one loses its own. If both are the same object
// and the slot holds the last reference, the other order would destroy it before it is stored
// again. Null as the object just empties the slot.
void D3D9LayerDevice::Bind(IUnknown*& slot, IUnknown* object) {
  if (object != nullptr) object->AddRef();
  if (slot != nullptr) slot->Release();
  slot = object;
}

// Empties the object slots only; stream offsets and strides keep their values. Both the destructor
// and Reset depend on this to bring the implicit surfaces down to the device's own reference.
void D3D9LayerDevice::ReleaseBindings() {
  for (IUnknown*& target : renderTargets_) Bind(target, nullptr);
  Bind(depthStencil_, nullptr);
  for (IUnknown*& texture : textures_) Bind(texture, nullptr);
  Bind(vertexShader_, nullptr);
  Bind(pixelShader_, nullptr);
  Bind(declaration_, nullptr);
  Bind(indices_, nullptr);
  for (IUnknown*& stream : streams_) Bind(stream, nullptr);
}

// Expects both surface pointers to be null, as they are after construction or after Reset has
// dropped them. A depth format is refused as a back buffer, and a colour format as the automatic
// depth surface. If the second check fails, the back buffer is already made and bound, and a later
// Reset or the destructor releases it.
HRESULT D3D9LayerDevice::CreateImplicitSurfaces(const D3DPRESENT_PARAMETERS& parameters) {
  D3D9LayerFormatLayout layout{};
  if (!GetD3D9LayerFormatLayout(parameters.BackBufferFormat, &layout) || layout.depth) return D3DERR_INVALIDCALL;
  backBuffer_ = new D3D9LayerSurface(this, parameters.BackBufferFormat, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET,
                                     parameters.BackBufferWidth, parameters.BackBufferHeight,
                                     parameters.MultiSampleType, parameters.MultiSampleQuality);
  backBuffer_->implicit = true;
  // The slot takes a reference of its own beside the one from creation, so that binding another
  // target later doesn't destroy the back buffer.
  Bind(renderTargets_[0], static_cast<IDirect3DSurface9*>(backBuffer_));
  if (parameters.EnableAutoDepthStencil != 0) {
    if (!GetD3D9LayerFormatLayout(parameters.AutoDepthStencilFormat, &layout) || !layout.depth) {
      return D3DERR_INVALIDCALL;
    }
    autoDepth_ = new D3D9LayerSurface(this, parameters.AutoDepthStencilFormat, D3DPOOL_DEFAULT, D3DUSAGE_DEPTHSTENCIL,
                                      parameters.BackBufferWidth, parameters.BackBufferHeight,
                                      parameters.MultiSampleType, parameters.MultiSampleQuality);
    autoDepth_->implicit = true;
    Bind(depthStencil_, static_cast<IDirect3DSurface9*>(autoDepth_));
  }
  window_ = parameters.hDeviceWindow;
  // Viewport and scissor both start as the whole back buffer, and they are set only once both
  // surfaces have been made.
  viewport_ = D3DVIEWPORT9{0, 0, parameters.BackBufferWidth, parameters.BackBufferHeight, 0.0f, 1.0f};
  scissor_ = RECT{0, 0, static_cast<int32_t>(parameters.BackBufferWidth),
                  static_cast<int32_t>(parameters.BackBufferHeight)};
  return S_OK;
}

// Each call takes the next answer from the scripted list, so polling moves the script forward and
// an extra call shifts what later ones see.
HRESULT D3D9LayerDevice::TestCooperativeLevel() {
  const HRESULT answer = State().NextCooperativeLevel();
  State().Log("TestCooperativeLevel", "0x%08X", static_cast<uint32_t>(answer));
  return answer;
}

HRESULT D3D9LayerDevice::GetDeviceCaps(D3DCAPS9* caps) {
  if (caps == nullptr) return D3DERR_INVALIDCALL;
  *caps = GetD3D9LayerCaps(adapter, type);
  return S_OK;
}

// The steps run in a fixed order: scripted failure, unbinding, leak check, release of the old
// surfaces, default states, new surfaces. Until the leak check has passed, the old surfaces and
// state values are still there.
HRESULT D3D9LayerDevice::Reset(D3DPRESENT_PARAMETERS* parameters) {
  EntryGuard guard(this);
  State().Log("Reset", "%ux%u, %u", parameters != nullptr ? parameters->BackBufferWidth : 0,
              parameters != nullptr ? parameters->BackBufferHeight : 0,
              parameters != nullptr ? static_cast<uint32_t>(parameters->BackBufferFormat) : 0u);
  // Every way out passes through here, so refused calls are recorded too. With null parameters the
  // record keeps those of the previous call. The lock is taken again while the scripted-failure
  // branch already holds it, which works because the mutex is recursive.
  auto finish = [&](HRESULT result) {
    std::lock_guard<std::recursive_mutex> lock(State().mutex);
    State().lastReset.calls++;
    if (parameters != nullptr) State().lastReset.parameters = *parameters;
    State().lastReset.result = result;
    return result;
  };
  if (parameters == nullptr) return finish(D3DERR_INVALIDCALL);
  {
    std::lock_guard<std::recursive_mutex> lock(State().mutex);
    // A scripted failure is answered before anything is unbound, so the device keeps all its
    // bindings and states.
    if (State().config.failReset > 0) {
      --State().config.failReset;
      return finish(State().config.resetResult);
    }
  }
  // Unbinding comes before the count, so a default-pool texture held only by its slot is gone by
  // then and doesn't block the reset. It also takes the implicit surfaces down to one reference,
  // which makes any further one visible as somebody else's.
  ReleaseBindings();
  // Every default-pool resource but the device's own must be gone, and nobody but the device may
  // still hold the back buffer or the automatic depth surface.
  int32_t own = 0;
  // Example: with a back buffer and an automatic depth surface the device owns 2. A live
  // default-pool count of 3 means that one resource is left over, and the reset is refused.
  if (backBuffer_ != nullptr) ++own;
  if (autoDepth_ != nullptr) ++own;
  const bool extraReferences = (backBuffer_ != nullptr && backBuffer_->References() > 1) ||
                               (autoDepth_ != nullptr && autoDepth_->References() > 1);
  if (State().liveResources[D3DPOOL_DEFAULT].load() > own || extraReferences) {
    // A refused reset restores only the implicit target and depth surface. Textures, shaders,
    // declaration, streams, indices and any other targets stay unbound, so the caller has to bind
    // them again.
    if (backBuffer_ != nullptr) Bind(renderTargets_[0], static_cast<IDirect3DSurface9*>(backBuffer_));
    if (autoDepth_ != nullptr) Bind(depthStencil_, static_cast<IDirect3DSurface9*>(autoDepth_));
    return finish(D3DERR_INVALIDCALL);
  }
  if (backBuffer_ != nullptr) backBuffer_->Release();
  if (autoDepth_ != nullptr) autoDepth_->Release();
  // Cleared before new surfaces are made. If making them fails, the destructor would otherwise
  // release the old pointers a second time.
  backBuffer_ = autoDepth_ = nullptr;
  ResetStates();
  return finish(CreateImplicitSurfaces(*parameters));
}

// The rectangles and the dirty region are ignored: the whole back buffer is shown.
// ClosePresentedFrame supplies the result, and a failing one returns before the presenter is
// reached.
HRESULT D3D9LayerDevice::Present(const RECT*, const RECT*, HWND window, const void*) {
  EntryGuard guard(this);
  State().Log("Present", "%s", "");
  const HRESULT result = State().ClosePresentedFrame();
  if (!Succeeded(result)) return result;
  // The pointer is loaded once, so the null test and the call see the same presenter even if
  // another thread replaces it in between.
  const D3D9LayerPresenter presenter = State().presenter.load();
  const HWND target = window != 0 ? window : window_;
  if (presenter != nullptr && target != 0 && backBuffer_ != nullptr) {
    const D3D9LayerLevel& level = *backBuffer_->Level();
    std::vector<uint8_t> rgba;
    // The presenter runs inside this call, and the pixels live in a local vector, so it must copy
    // what it wants to keep. The device still counts as entered meanwhile.
    if (ToRgbaRows(backBuffer_->format, level, &rgba)) presenter(target, rgba.data(), level.width, level.height);
  }
  return S_OK;
}

// There is one swap chain with one back buffer, so only index 0 of each is accepted. The caller
// receives a reference and must release it before Reset, which refuses while such a reference
// exists.
HRESULT D3D9LayerDevice::GetBackBuffer(uint32_t swapChain, uint32_t index, D3DBACKBUFFER_TYPE,
                                       IDirect3DSurface9** surface) {
  if (surface == nullptr || swapChain != 0 || index != 0 || backBuffer_ == nullptr) return D3DERR_INVALIDCALL;
  backBuffer_->AddRef();
  *surface = backBuffer_;
  return S_OK;
}

// Shared by the three texture creators. On success the level count holds the real number of
// levels, which the caller passes on to Allocate. Refusals are logged with their reason, so a test
// can tell apart cases that all answer D3DERR_INVALIDCALL.
HRESULT D3D9LayerDevice::CheckTextureShape(const char* call, uint32_t width, uint32_t height, uint32_t depth,
                                           uint32_t* levels, uint32_t usage, D3DFORMAT format, D3DPOOL pool,
                                           D3DRESOURCETYPE resourceType) {
  const D3DCAPS9 caps = GetD3D9LayerCaps(adapter, type);
  D3D9LayerFormatLayout layout{};
  const auto refuse = [&](const char* why) {
    State().Log("Refused", "%s: %s", call, why);
    return D3DERR_INVALIDCALL;
  };
  if (!GetD3D9LayerFormatLayout(format, &layout)) return refuse("unknown format");
  if ((usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) != 0 && pool != D3DPOOL_DEFAULT) {
    return refuse("render-target or depth usage outside the default pool");
  }
  if ((usage & D3DUSAGE_DYNAMIC) != 0 && pool == D3DPOOL_MANAGED) return refuse("dynamic usage in the managed pool");
  if (pool > D3DPOOL_SCRATCH) return refuse("unknown pool");
  // Works in both directions: a depth format needs depth usage, and a colour format must not have
  // it.
  if (((usage & D3DUSAGE_DEPTHSTENCIL) != 0) != layout.depth) return refuse("depth format and usage differ");
  if (!D3D9LayerFormatSupported(format, usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL), resourceType)) {
    return refuse("format not supported");
  }
  if (width == 0 || height == 0 || depth == 0) return refuse("empty size");
  const uint32_t maxWidth = resourceType == D3DRTYPE_VOLUMETEXTURE ? caps.MaxVolumeExtent : caps.MaxTextureWidth;
  const uint32_t maxHeight = resourceType == D3DRTYPE_VOLUMETEXTURE ? caps.MaxVolumeExtent : caps.MaxTextureHeight;
  // Only volumes may be deeper than one slice. The 2D and cube creators pass a depth of 1, which
  // meets this limit.
  const uint32_t maxDepth = resourceType == D3DRTYPE_VOLUMETEXTURE ? caps.MaxVolumeExtent : 1u;
  if (width > maxWidth || height > maxHeight || depth > maxDepth) {
    return refuse("size above the capabilities");
  }
  // A power of two shares no bit with the number below it: 256 & 255 is 0, but 300 & 299 is 296.
  // Zero would pass this test, which is why empty sizes are refused earlier.
  const bool powerOfTwo = (width & (width - 1)) == 0 && (height & (height - 1)) == 0 && (depth & (depth - 1)) == 0;
  const bool anyPowerOfTwoRule = (caps.TextureCaps & D3DPTEXTURECAPS_POW2) != 0;
  const bool conditional = (caps.TextureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL) != 0;
  // Other sizes fail only where the capabilities demand powers of two, and the conditional bit
  // lifts that demand for plain 2D textures but not for cubes and volumes.
  if (!powerOfTwo && anyPowerOfTwoRule && (!conditional || resourceType != D3DRTYPE_TEXTURE)) {
    return refuse("size not a power of two");
  }
  if (resourceType == D3DRTYPE_CUBETEXTURE && (caps.TextureCaps & D3DPTEXTURECAPS_CUBEMAP) == 0) {
    return refuse("no cube textures");
  }
  if (resourceType == D3DRTYPE_VOLUMETEXTURE && (caps.TextureCaps & D3DPTEXTURECAPS_VOLUMEMAP) == 0) {
    return refuse("no volume textures");
  }
  // The longest side sets the length of the mip chain: 256x64 halves eight times to reach 1,
  // giving 9 levels. Odd sizes round down, so 300 runs 300, 150, 75, 37, 18, 9, 4, 2, 1 and also
  // has 9.
  uint32_t largest = width > height ? width : height;
  largest = largest > depth ? largest : depth;
  uint32_t chain = 1;
  while (largest > 1) {
    largest >>= 1;
    ++chain;
  }
  const uint32_t mipCap = resourceType == D3DRTYPE_TEXTURE       ? D3DPTEXTURECAPS_MIPMAP
                          : resourceType == D3DRTYPE_CUBETEXTURE ? D3DPTEXTURECAPS_MIPCUBEMAP
                                                                 : D3DPTEXTURECAPS_MIPVOLUMEMAP;
  // Without the mipmap bit for this kind of texture the chain is one level: a request for 0 then
  // yields 1, and a request for 2 is refused.
  if ((caps.TextureCaps & mipCap) == 0) chain = 1;
  // Zero asks for the full chain. The resolved number is written back, so later code doesn't have
  // to deal with zero.
  if (*levels == 0) *levels = chain;
  if (*levels > chain) return refuse("more levels than the size has");
  // Comes last so that an injected failure is used up only by a request that would otherwise pass
  // these checks.
  if (State().TakeCreationFailure()) return D3DERR_OUTOFVIDEOMEMORY;
  return S_OK;
}

// The output is cleared before the checks, so a refused call leaves null and no old pointer. On
// success the caller owns the creation reference.
HRESULT D3D9LayerDevice::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                       D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** texture, void*) {
  EntryGuard guard(this);
  State().Log("CreateTexture", "%u, %u, %u, %u, %u, %u", width, height, levels, usage, format, pool);
  if (texture == nullptr) return D3DERR_INVALIDCALL;
  *texture = nullptr;
  // Passes the address of the local level count, so a request for 0 levels is a real number by the
  // time Allocate runs.
  const HRESULT check = CheckTextureShape("CreateTexture", width, height, 1, &levels, usage, format, pool, D3DRTYPE_TEXTURE);
  if (!Succeeded(check)) return check;
  auto* created = new D3D9LayerTexture(this, format, pool, usage);
  if (!created->Allocate(1, levels, width, height, 1)) {
    // When Allocate fails, the creation reference is the only one, and releasing it disposes of
    // the half-made texture.
    created->Release();
    return D3DERR_OUTOFVIDEOMEMORY;
  }
  *texture = created;
  return S_OK;
}

HRESULT D3D9LayerDevice::CreateVolumeTexture(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels,
                                             uint32_t usage, D3DFORMAT format, D3DPOOL pool,
                                             IDirect3DVolumeTexture9** texture, void*) {
  EntryGuard guard(this);
  State().Log("CreateVolumeTexture", "%u, %u, %u, %u, %u, %u, %u", width, height, depth, levels, usage, format, pool);
  if (texture == nullptr) return D3DERR_INVALIDCALL;
  *texture = nullptr;
  // Volumes can't be targets. This is decided before the shared check, so no reason is logged and
  // no injected failure is used up.
  if ((usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) != 0) return D3DERR_INVALIDCALL;
  const HRESULT check =
      CheckTextureShape("CreateVolumeTexture", width, height, depth, &levels, usage, format, pool, D3DRTYPE_VOLUMETEXTURE);
  if (!Succeeded(check)) return check;
  auto* created = new D3D9LayerVolumeTexture(this, format, pool, usage);
  if (!created->Allocate(1, levels, width, height, depth)) {
    created->Release();
    return D3DERR_OUTOFVIDEOMEMORY;
  }
  *texture = created;
  return S_OK;
}

HRESULT D3D9LayerDevice::CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, D3DFORMAT format,
                                           D3DPOOL pool, IDirect3DCubeTexture9** texture, void*) {
  EntryGuard guard(this);
  State().Log("CreateCubeTexture", "%u, %u, %u, %u, %u", edge, levels, usage, format, pool);
  if (texture == nullptr) return D3DERR_INVALIDCALL;
  *texture = nullptr;
  const HRESULT check =
      CheckTextureShape("CreateCubeTexture", edge, edge, 1, &levels, usage, format, pool, D3DRTYPE_CUBETEXTURE);
  if (!Succeeded(check)) return check;
  auto* created = new D3D9LayerCubeTexture(this, format, pool, usage);
  // Six faces, each with its own chain of square levels. The shape check sees one face with a
  // depth of 1, so the face count plays no part in the limits.
  if (!created->Allocate(6, levels, edge, edge, 1)) {
    created->Release();
    return D3DERR_OUTOFVIDEOMEMORY;
  }
  *texture = created;
  return S_OK;
}

// Does the work for render targets and depth surfaces, which differ only in the usage and in the
// kind of format they need. It holds the entry guard for both callers and logs under the name it
// is given.
HRESULT D3D9LayerDevice::CreatePlainSurface(const char* call, uint32_t width, uint32_t height, D3DFORMAT format,
                                            D3DMULTISAMPLE_TYPE multisample, uint32_t quality, bool depth,
                                            IDirect3DSurface9** surface) {
  EntryGuard guard(this);
  State().Log(call, "%u, %u, %u, %u", width, height, format, multisample);
  if (surface == nullptr) return D3DERR_INVALIDCALL;
  *surface = nullptr;
  D3D9LayerFormatLayout layout{};
  // The format must be known before its depth flag is compared: a colour format fails as a depth
  // surface and a depth format as a render target. The sample type is checked against the
  // configured mask of the format.
  if (width == 0 || height == 0 || !GetD3D9LayerFormatLayout(format, &layout) || layout.depth != depth ||
      !D3D9LayerMultisampleSupported(format, multisample)) {
    return D3DERR_INVALIDCALL;
  }
  if (State().TakeCreationFailure()) return D3DERR_OUTOFVIDEOMEMORY;
  *surface = new D3D9LayerSurface(this, format, D3DPOOL_DEFAULT, depth ? D3DUSAGE_DEPTHSTENCIL : D3DUSAGE_RENDERTARGET,
                                  width, height, multisample, quality);
  return S_OK;
}

HRESULT D3D9LayerDevice::CreateRenderTarget(uint32_t width, uint32_t height, D3DFORMAT format,
                                            D3DMULTISAMPLE_TYPE multisample, uint32_t quality, int32_t,
                                            IDirect3DSurface9** surface, void*) {
  return CreatePlainSurface("CreateRenderTarget", width, height, format, multisample, quality, false, surface);
}

HRESULT D3D9LayerDevice::CreateDepthStencilSurface(uint32_t width, uint32_t height, D3DFORMAT format,
                                                   D3DMULTISAMPLE_TYPE multisample, uint32_t quality, int32_t,
                                                   IDirect3DSurface9** surface, void*) {
  return CreatePlainSurface("CreateDepthStencilSurface", width, height, format, multisample, quality, true, surface);
}

// Copies point-sampled pixels; the filter is logged but doesn't change the result. Both surfaces
// must be different, uncompressed, in the default pool and without depth. The formats need only
// the same pixel size, because the bytes are copied as they stand.
HRESULT D3D9LayerDevice::StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* destination,
                                     const RECT* destinationRect, D3DTEXTUREFILTERTYPE filter) {
  EntryGuard guard(this);
  State().Log("StretchRect", "%s, %s, %u", D3D9LayerLabel(source).c_str(), D3D9LayerLabel(destination).c_str(), filter);
  D3D9LayerSurface* from = AsSurface(source);
  D3D9LayerSurface* to = AsSurface(destination);
  if (from == nullptr || to == nullptr || from == to || from->layout.blockSize != 1 || to->layout.blockSize != 1 ||
      from->layout.blockBytes != to->layout.blockBytes || from->layout.depth || to->layout.depth ||
      to->pool != D3DPOOL_DEFAULT || from->pool != D3DPOOL_DEFAULT) {
    return D3DERR_INVALIDCALL;
  }
  D3D9LayerLevel& in = *from->Level();
  D3D9LayerLevel& out = *to->Level();
  const RECT s = sourceRect != nullptr ? *sourceRect : RECT{0, 0, static_cast<int32_t>(in.width), static_cast<int32_t>(in.height)};
  const RECT d = destinationRect != nullptr ? *destinationRect
                                            : RECT{0, 0, static_cast<int32_t>(out.width), static_cast<int32_t>(out.height)};
  // Both rectangles must lie inside their surfaces and contain at least one pixel. The second part
  // also keeps the divisions by the destination size below from dividing by zero.
  if (s.left < 0 || s.top < 0 || s.right > static_cast<int32_t>(in.width) || s.bottom > static_cast<int32_t>(in.height) ||
      d.left < 0 || d.top < 0 || d.right > static_cast<int32_t>(out.width) ||
      d.bottom > static_cast<int32_t>(out.height) || s.left >= s.right || s.top >= s.bottom || d.left >= d.right ||
      d.top >= d.bottom) {
    return D3DERR_INVALIDCALL;
  }
  const uint32_t bytes = to->layout.blockBytes;
  const int64_t sw = s.right - s.left, sh = s.bottom - s.top, dw = d.right - d.left, dh = d.bottom - d.top;
  // A multisampled source resolves to the average of its samples; each sample of a multisampled
  // destination takes the result.
  const uint8_t* samples[16];
  uint8_t resolved[16];
  for (int64_t y = 0; y < dh; ++y) {
    // The integer division rounds down, and y stays below the destination height, so the source
    // row stays inside its rectangle. Shrinking 4 rows to 2 reads rows 0 and 2; stretching 2 to 4
    // reads 0, 0, 1, 1. Columns work alike.
    const int64_t sy = s.top + y * sh / dh;
    for (int64_t x = 0; x < dw; ++x) {
      const int64_t sx = s.left + x * sw / dw;
      for (uint32_t plane = 0; plane < in.depth; ++plane) {
        samples[plane] = in.bytes.data() + static_cast<size_t>(plane) * in.slicePitch + sy * in.pitch + sx * bytes;
      }
      AverageSamples(from->format, bytes, samples, in.depth, resolved);
      for (uint32_t plane = 0; plane < out.depth; ++plane) {
        memcpy(out.bytes.data() + static_cast<size_t>(plane) * out.slicePitch + (d.top + y) * out.pitch +
                   (d.left + x) * bytes,
               resolved, bytes);
      }
    }
  }
  // Reached only by accepted copies, so refused ones don't show up in the frame's count.
  State().frameCopies.fetch_add(1);
  return S_OK;
}

HRESULT D3D9LayerDevice::SetRenderTarget(uint32_t index, IDirect3DSurface9* surface) {
  EntryGuard guard(this);
  State().Log("SetRenderTarget", "%u, %s", index, D3D9LayerLabel(surface).c_str());
  D3D9LayerSurface* target = AsSurface(surface);
  // Target 0 can't be unbound, while the others accept null. A surface must belong to this layer
  // and have been made with render-target usage, which rules out offscreen plain surfaces.
  if (index >= kD3D9LayerRenderTargets || (index == 0 && surface == nullptr) ||
      (surface != nullptr && (target == nullptr || (target->usage & D3DUSAGE_RENDERTARGET) == 0))) {
    return D3DERR_INVALIDCALL;
  }
  Bind(renderTargets_[index], surface);
  // Binding target 0 resets viewport and scissor to its full size, even when the same surface is
  // bound again. Callers with a smaller viewport must therefore set it after the target. The other
  // targets don't affect either.
  if (index == 0) {
    viewport_ = D3DVIEWPORT9{0, 0, target->Level()->width, target->Level()->height, 0.0f, 1.0f};
    scissor_ = RECT{0, 0, static_cast<int32_t>(target->Level()->width), static_cast<int32_t>(target->Level()->height)};
  }
  return S_OK;
}

// An empty slot answers D3DERR_NOTFOUND and leaves null in the output. Otherwise the caller gets a
// reference that it has to release.
HRESULT D3D9LayerDevice::GetRenderTarget(uint32_t index, IDirect3DSurface9** surface) {
  if (surface == nullptr || index >= kD3D9LayerRenderTargets) return D3DERR_INVALIDCALL;
  *surface = static_cast<IDirect3DSurface9*>(AsSurface(renderTargets_[index]));
  if (*surface == nullptr) return D3DERR_NOTFOUND;
  (*surface)->AddRef();
  return S_OK;
}

HRESULT D3D9LayerDevice::SetDepthStencilSurface(IDirect3DSurface9* surface) {
  EntryGuard guard(this);
  State().Log("SetDepthStencilSurface", "%s", D3D9LayerLabel(surface).c_str());
  D3D9LayerSurface* depth = AsSurface(surface);
  // Null unbinds the depth surface. Anything else must be a surface of this layer with a depth
  // format, which lets Clear use its layout without checking again.
  if (surface != nullptr && (depth == nullptr || !depth->layout.depth)) return D3DERR_INVALIDCALL;
  Bind(depthStencil_, surface);
  return S_OK;
}

HRESULT D3D9LayerDevice::GetDepthStencilSurface(IDirect3DSurface9** surface) {
  if (surface == nullptr) return D3DERR_INVALIDCALL;
  *surface = static_cast<IDirect3DSurface9*>(AsSurface(depthStencil_));
  if (*surface == nullptr) return D3DERR_NOTFOUND;
  (*surface)->AddRef();
  return S_OK;
}

HRESULT D3D9LayerDevice::BeginScene() {
  EntryGuard guard(this);
  State().Log("BeginScene", "%s", "");
  // Scenes don't nest: a second begin without an end fails and leaves the first scene open. The
  // flag set here is what the draw calls test.
  if (inScene_) return D3DERR_INVALIDCALL;
  inScene_ = true;
  return S_OK;
}

HRESULT D3D9LayerDevice::EndScene() {
  EntryGuard guard(this);
  State().Log("EndScene", "%s", "");
  if (!inScene_) return D3DERR_INVALIDCALL;
  inScene_ = false;
  return S_OK;
}

// All checks come before the first write, so a refused clear changes no pixel of any target.
HRESULT D3D9LayerDevice::Clear(uint32_t count, const D3DRECT* rects, uint32_t flags, D3DCOLOR color, float z,
                               uint32_t stencil) {
  EntryGuard guard(this);
  State().Log("Clear", "%u, %u, 0x%08X, %g, %u", count, flags, color, z, stencil);
  D3D9LayerSurface* depth = AsSurface(depthStencil_);
  if ((count > 0 && rects == nullptr) || (flags & ~(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) != 0) {
    return D3DERR_INVALIDCALL;
  }
  if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) != 0 && depth == nullptr) return D3DERR_INVALIDCALL;
  // Reads the depth surface without a null check, which holds only because the line above has
  // already refused a stencil clear with nothing bound.
  if ((flags & D3DCLEAR_STENCIL) != 0 && depth->layout.stencilBits == 0) return D3DERR_INVALIDCALL;
  // One side is widened to 64 bits before the addition, so position plus size can't wrap around.
  ClipRect area{viewport_.X, viewport_.Y, static_cast<int64_t>(viewport_.X) + viewport_.Width,
                static_cast<int64_t>(viewport_.Y) + viewport_.Height};
  if (renderStates_[D3DRS_SCISSORTESTENABLE] != 0) {
    area.Intersect(ClipRect{scissor_.left, scissor_.top, scissor_.right, scissor_.bottom});
  }
  std::vector<ClipRect> areas;
  // No rectangles means the whole area. Given rectangles are cut to the viewport, and to the
  // scissor when it is on: a viewport of 0..100 and a rectangle of 50..200 clear 50..100.
  if (count == 0) {
    areas.push_back(area);
  } else {
    for (uint32_t i = 0; i < count; ++i) {
      ClipRect one{rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2};
      one.Intersect(area);
      areas.push_back(one);
    }
  }
  // Takes each area by value and cuts it to the level at hand. Bound surfaces may differ in size,
  // so the shared list must stay as it is for the next one.
  const auto fill = [&](D3D9LayerLevel& level, uint32_t bytes, const auto& writePixel) {
    for (ClipRect one : areas) {
      one.Intersect(ClipRect{0, 0, level.width, level.height});
      if (one.Empty()) continue;
      // Every sample of a multisampled surface is cleared.
      for (uint32_t plane = 0; plane < level.depth; ++plane) {
        for (int64_t y = one.top; y < one.bottom; ++y) {
          uint8_t* row = level.bytes.data() + static_cast<size_t>(plane) * level.slicePitch + y * level.pitch;
          for (int64_t x = one.left; x < one.right; ++x) writePixel(row + x * bytes);
        }
      }
    }
  };
  if ((flags & D3DCLEAR_TARGET) != 0) {
    // The pixel is encoded anew for each target, because their formats may differ. An empty slot
    // or a format that EncodeColor doesn't handle is passed over, and the call still succeeds.
    for (IUnknown* bound : renderTargets_) {
      D3D9LayerSurface* target = AsSurface(bound);
      if (target == nullptr) continue;
      uint8_t pixel[16];
      uint32_t size = 0;
      if (!EncodeColor(target->format, color, pixel, &size)) continue;
      fill(*target->Level(), size, [&](uint8_t* out) { memcpy(out, pixel, size); });
    }
  }
  // Depth and stencil can share the same bytes, so each pixel is read, changed and written back
  // instead of being filled with one prepared value as colour is.
  if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) != 0) {
    const bool clearDepth = (flags & D3DCLEAR_ZBUFFER) != 0;
    const bool clearStencil = (flags & D3DCLEAR_STENCIL) != 0;
    fill(*depth->Level(), depth->layout.blockBytes,
         [&](uint8_t* out) { WriteDepthStencil(depth->format, out, clearDepth, z, clearStencil, stencil); });
  }
  State().frameClears.fetch_add(1);
  return S_OK;
}

HRESULT D3D9LayerDevice::SetViewport(const D3DVIEWPORT9* viewport) {
  EntryGuard guard(this);
  // The null test stands before the log line because that line reads the viewport's members. A
  // null viewport therefore leaves no log entry.
  if (viewport == nullptr) return D3DERR_INVALIDCALL;
  State().Log("SetViewport", "%u, %u, %u, %u", viewport->X, viewport->Y, viewport->Width, viewport->Height);
  D3D9LayerSurface* target = AsSurface(renderTargets_[0]);
  // The viewport must have a size and fit target 0; the sums are 64-bit so that huge values can't
  // wrap into range. On a target 1920 wide, X 1000 with width 920 fits exactly and 921 is refused.
  if (viewport->Width == 0 || viewport->Height == 0 ||
      (target != nullptr && (static_cast<uint64_t>(viewport->X) + viewport->Width > target->Level()->width ||
                             static_cast<uint64_t>(viewport->Y) + viewport->Height > target->Level()->height))) {
    return D3DERR_INVALIDCALL;
  }
  viewport_ = *viewport;
  return S_OK;
}

HRESULT D3D9LayerDevice::GetViewport(D3DVIEWPORT9* viewport) {
  if (viewport == nullptr) return D3DERR_INVALIDCALL;
  *viewport = viewport_;
  return S_OK;
}

HRESULT D3D9LayerDevice::SetRenderState(D3DRENDERSTATETYPE state, uint32_t value) {
  EntryGuard guard(this);
  // Logged before the check, so refused states appear in the call log as well.
  State().Log("SetRenderState", "%u, %u", state, value);
  if (!KnownRenderState(state)) return D3DERR_INVALIDCALL;
  renderStates_[state] = value;
  return S_OK;
}

// The value is written only for a known state, and the pointer must not be null; GetRenderState
// tests that before calling.
bool D3D9LayerDevice::StoredRenderState(uint32_t state, uint32_t* value) const {
  if (!KnownRenderState(state)) return false;
  *value = renderStates_[state];
  return true;
}

HRESULT D3D9LayerDevice::GetRenderState(D3DRENDERSTATETYPE state, uint32_t* value) {
  if (value == nullptr || !StoredRenderState(state, value)) return D3DERR_INVALIDCALL;
  return S_OK;
}

HRESULT D3D9LayerDevice::SetTexture(uint32_t sampler, IDirect3DBaseTexture9* texture) {
  EntryGuard guard(this);
  State().Log("SetTexture", "%u, %s", sampler, D3D9LayerLabel(texture).c_str());
  const int32_t slot = SamplerSlot(sampler);
  // Null unbinds. A texture that isn't one of this layer's is refused before it reaches the slot,
  // since GetTexture later casts the slot's content back.
  if (slot < 0 || (texture != nullptr && AsD3D9LayerTexture(texture) == nullptr)) return D3DERR_INVALIDCALL;
  Bind(textures_[slot], texture);
  return S_OK;
}

// An empty sampler is a success with null in the output, unlike GetRenderTarget, which reports an
// empty slot as not found. A texture returned here carries a reference for the caller.
HRESULT D3D9LayerDevice::GetTexture(uint32_t sampler, IDirect3DBaseTexture9** texture) {
  const int32_t slot = SamplerSlot(sampler);
  if (texture == nullptr || slot < 0) return D3DERR_INVALIDCALL;
  *texture = textures_[slot] != nullptr ? dynamic_cast<IDirect3DBaseTexture9*>(textures_[slot]) : nullptr;
  if (*texture != nullptr) (*texture)->AddRef();
  return S_OK;
}

HRESULT D3D9LayerDevice::SetSamplerState(uint32_t sampler, D3DSAMPLERSTATETYPE state, uint32_t value) {
  EntryGuard guard(this);
  State().Log("SetSamplerState", "%u, %u, %u", sampler, state, value);
  const int32_t slot = SamplerSlot(sampler);
  // State numbers start at 1, so 0 is refused, and the upper limit keeps the second index inside
  // the table. The slot comes from SamplerSlot, which bounds the first.
  if (slot < 0 || state == 0 || state >= kD3DSamplerStateLimit) return D3DERR_INVALIDCALL;
  samplerStates_[slot][state] = value;
  return S_OK;
}

HRESULT D3D9LayerDevice::GetSamplerState(uint32_t sampler, D3DSAMPLERSTATETYPE state, uint32_t* value) {
  const int32_t slot = SamplerSlot(sampler);
  if (value == nullptr || slot < 0 || state == 0 || state >= kD3DSamplerStateLimit) return D3DERR_INVALIDCALL;
  *value = samplerStates_[slot][state];
  return S_OK;
}

HRESULT D3D9LayerDevice::SetScissorRect(const RECT* rect) {
  EntryGuard guard(this);
  // An empty rectangle is allowed, and a clear with the scissor on then writes nothing. The size
  // isn't compared with the target, because Clear cuts its areas to each surface anyway.
  if (rect == nullptr || rect->left > rect->right || rect->top > rect->bottom) return D3DERR_INVALIDCALL;
  State().Log("SetScissorRect", "%d, %d, %d, %d", rect->left, rect->top, rect->right, rect->bottom);
  scissor_ = *rect;
  return S_OK;
}

HRESULT D3D9LayerDevice::GetScissorRect(RECT* rect) {
  if (rect == nullptr) return D3DERR_INVALIDCALL;
  *rect = scissor_;
  return S_OK;
}

namespace {

// The switch has no default, so a compiler can warn when a new check result lacks a text. The
// final return answers only values outside the enumeration.
const char* ShaderCheckText(D3D9ShaderCheck check) {
  switch (check) {
    case D3D9ShaderCheck::kOk: return "ok";
    case D3D9ShaderCheck::kNoVersion: return "no version token of the stage";
    case D3D9ShaderCheck::kVersionTooHigh: return "version not supported";
    case D3D9ShaderCheck::kCutShort: return "cut short";
    case D3D9ShaderCheck::kUnknownOpcode: return "unknown opcode";
    case D3D9ShaderCheck::kRegisterOutOfRange: return "register out of range";
    case D3D9ShaderCheck::kTooManyInputs: return "too many inputs";
  }
  return "?";
}

// Like a driver, the layer reads the stream up to its end token: callers bound it first.
constexpr size_t kUnboundedShaderWords = SIZE_MAX / sizeof(uint32_t);

// Serves both stages: the prefix and the version limit given by the caller decide which shaders
// pass. The function must end with its end token, as the scan has no other bound. Each refusal
// gives the same error code, so the reason is found only in the log.
template <typename Shader, typename Interface>
HRESULT CreateShader(const char* call, const char* kind, uint32_t stage, uint32_t adapterVersion,
                     uint32_t maxVertexConstants, const uint32_t* function, Interface** shader) {
  if (shader == nullptr) {
    GetD3D9LayerState().Log(call, "null");
    return D3DERR_INVALIDCALL;
  }
  *shader = nullptr;
  D3D9ShaderInfo info;
  const D3D9ShaderCheck check =
      CheckD3D9ShaderTokens(function, kUnboundedShaderWords, stage, adapterVersion, maxVertexConstants, &info);
  if (check != D3D9ShaderCheck::kOk) {
    GetD3D9LayerState().Log(call, "refused: %s", ShaderCheckText(check));
    return D3DERR_INVALIDCALL;
  }
  // Uses the info that the token check filled in. The object is made before logging because its
  // label is part of the log entry.
  auto* made = new Shader(kind, function, info);
  GetD3D9LayerState().Log(call, "0x%08X, %zu words, %d inputs -> %s", info.version, info.words, info.inputCount,
                          made->Label().c_str());
  *shader = made;
  return S_OK;
}

// The limit must equal the number of registers in the target array, since one copy may run across
// several of them. Subtracting instead of adding avoids overflow: with a limit of 256 and first
// 250, a count of 10 exceeds 6 and is refused. Testing first against the limit beforehand keeps
// the subtraction from wrapping.
template <size_t Registers, typename Value>
HRESULT StoreConstants(Value (*target)[Registers], uint32_t limit, uint32_t first, const Value* data, uint32_t count,
                       size_t width) {
  if (data == nullptr || first >= limit || count > limit - first) return D3DERR_INVALIDCALL;
  memcpy(target[first], data, sizeof(Value) * width * count);
  return S_OK;
}

}  // namespace

// Shared by vertex and index buffers. Scratch memory and any usage other than dynamic and
// write-only are refused. The injected failure is tested last, so invalid requests don't use it
// up.
HRESULT D3D9LayerDevice::CheckBuffer(uint32_t length, uint32_t usage, D3DPOOL pool) {
  if (length == 0 || pool >= kD3DPoolCount || pool == D3DPOOL_SCRATCH) return D3DERR_INVALIDCALL;
  if ((usage & ~(D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY)) != 0) return D3DERR_INVALIDCALL;
  // Dynamic buffers live in the default pool only.
  if ((usage & D3DUSAGE_DYNAMIC) != 0 && pool != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
  if (State().TakeCreationFailure()) return D3DERR_OUTOFVIDEOMEMORY;
  return S_OK;
}

HRESULT D3D9LayerDevice::CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, D3DPOOL pool,
                                            IDirect3DVertexBuffer9** buffer, void*) {
  EntryGuard guard(this);
  State().Log("CreateVertexBuffer", "%u, 0x%X, %u, %u", length, usage, fvf, pool);
  if (buffer == nullptr) return D3DERR_INVALIDCALL;
  *buffer = nullptr;
  // Vertex formats are described by declarations only, so a non-zero fvf is refused. The buffer
  // check is skipped in that case, and an injected failure stays pending.
  const HRESULT result = fvf != 0 ? D3DERR_INVALIDCALL : CheckBuffer(length, usage, pool);
  if (result != S_OK) return result;
  *buffer = new D3D9LayerVertexBuffer("VertexBuffer", this, D3DFMT_VERTEXDATA, pool, usage, length);
  return S_OK;
}

HRESULT D3D9LayerDevice::CreateIndexBuffer(uint32_t length, uint32_t usage, D3DFORMAT format, D3DPOOL pool,
                                           IDirect3DIndexBuffer9** buffer, void*) {
  EntryGuard guard(this);
  State().Log("CreateIndexBuffer", "%u, 0x%X, %u, %u", length, usage, format, pool);
  if (buffer == nullptr) return D3DERR_INVALIDCALL;
  *buffer = nullptr;
  const bool known = format == D3DFMT_INDEX16 || format == D3DFMT_INDEX32;
  // Only the two index formats are accepted, because the draw check derives the width of an index,
  // 2 or 4 bytes, from the buffer's format.
  const HRESULT result = !known ? D3DERR_INVALIDCALL : CheckBuffer(length, usage, pool);
  if (result != S_OK) return result;
  *buffer = new D3D9LayerIndexBuffer("IndexBuffer", this, format, pool, usage, length);
  return S_OK;
}

namespace {

// Zero marks a type the layer doesn't support. CreateVertexDeclaration refuses such elements, so
// the size added up in CheckDrawState is a real one.
uint32_t DeclarationTypeBytes(uint8_t type) {
  switch (type) {
    case D3DDECLTYPE_FLOAT1: return 4;
    case D3DDECLTYPE_FLOAT2: return 8;
    case D3DDECLTYPE_FLOAT3: return 12;
    case D3DDECLTYPE_FLOAT4: return 16;
    case D3DDECLTYPE_D3DCOLOR: return 4;
    case D3DDECLTYPE_FLOAT16_2: return 4;
    case D3DDECLTYPE_FLOAT16_4: return 8;
    default: return 0;
  }
}

// Vertices or indices a draw of count primitives reads; 0 for an unknown type.
uint64_t ElementsOfPrimitives(D3DPRIMITIVETYPE type, uint32_t count) {
  // The results are 64-bit, because three times a large 32-bit count would wrap and make a huge
  // draw look small. Ten triangles read 30 vertices as a list but 12 as a strip or fan, where each
  // one after the first adds a single vertex.
  switch (type) {
    case D3DPT_POINTLIST: return count;
    case D3DPT_LINELIST: return 2ull * count;
    case D3DPT_LINESTRIP: return count + 1ull;
    case D3DPT_TRIANGLELIST: return 3ull * count;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: return count + 2ull;
  }
  return 0;
}

}  // namespace

HRESULT D3D9LayerDevice::CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                                 IDirect3DVertexDeclaration9** declaration) {
  EntryGuard guard(this);
  if (declaration != nullptr) *declaration = nullptr;
  if (elements == nullptr || declaration == nullptr) {
    State().Log("CreateVertexDeclaration", "null");
    return D3DERR_INVALIDCALL;
  }
  std::vector<D3DVERTEXELEMENT9> list;
  constexpr size_t kMaxElements = 64;
  // Walks to the end marker, which the caller's array must contain. An array without one is given
  // up at the element limit inside the loop.
  for (size_t i = 0; elements[i].Stream != kD3DDeclarationEndStream; ++i) {
    const D3DVERTEXELEMENT9& element = elements[i];
    bool duplicate = false;
    for (const D3DVERTEXELEMENT9& other : list) {
      duplicate = duplicate || (other.Usage == element.Usage && other.UsageIndex == element.UsageIndex);
    }
    // The stream number is bounded here, and CheckDrawState relies on that when it indexes the
    // stream slots. Offsets must be multiples of 4, and a pair of usage and usage index may occur
    // only once, since shader inputs are matched by that pair.
    if (i == kMaxElements || element.Stream >= kStreams || DeclarationTypeBytes(element.Type) == 0 ||
        element.Method != D3DDECLMETHOD_DEFAULT || (element.Offset & 3) != 0 || duplicate) {
      State().Log("CreateVertexDeclaration", "refused element %zu", i);
      return D3DERR_INVALIDCALL;
    }
    list.push_back(element);
  }
  auto* made = new D3D9LayerVertexDeclaration(std::move(list));
  // Counts the elements in the new object, because the local list has been moved from by now.
  State().Log("CreateVertexDeclaration", "%zu elements -> %s", made->elements.size(), made->Label().c_str());
  *declaration = made;
  return S_OK;
}

HRESULT D3D9LayerDevice::SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) {
  EntryGuard guard(this);
  State().Log("SetVertexDeclaration", "%s", D3D9LayerLabel(declaration).c_str());
  Bind(declaration_, declaration);
  return S_OK;
}

HRESULT D3D9LayerDevice::SetStreamSource(uint32_t stream, IDirect3DVertexBuffer9* buffer, uint32_t offset,
                                         uint32_t stride) {
  EntryGuard guard(this);
  State().Log("SetStreamSource", "%u, %s, %u, %u", stream, D3D9LayerLabel(buffer).c_str(), offset, stride);
  if (stream >= kStreams) return D3DERR_INVALIDCALL;
  // Offset and stride are stored without checking, even with a null buffer. Whether they fit is
  // decided at draw time, when the declaration and the vertex range are known.
  Bind(streams_[stream], buffer);
  streamOffsets_[stream] = offset;
  streamStrides_[stream] = stride;
  return S_OK;
}

HRESULT D3D9LayerDevice::SetIndices(IDirect3DIndexBuffer9* buffer) {
  EntryGuard guard(this);
  State().Log("SetIndices", "%s", D3D9LayerLabel(buffer).c_str());
  Bind(indices_, buffer);
  return S_OK;
}

// Returns the reason for refusing, or null when the draw may go ahead, which is the form CountDraw
// takes. The vertices are those from firstVertex up to but not including endVertex.
const char* D3D9LayerDevice::CheckDrawState(uint64_t firstVertex, uint64_t endVertex) {
  if (!inScene_) return "outside a scene";
  auto* declaration = dynamic_cast<D3D9LayerVertexDeclaration*>(declaration_);
  if (declaration == nullptr) return "no vertex declaration";
  // A vertex shader is optional here. With one bound, each of its inputs must have a declared
  // element of the same usage and index; declared elements the shader doesn't read are fine.
  if (vertexShader_ != nullptr) {
    const auto* shader = dynamic_cast<D3D9LayerVertexShader*>(vertexShader_);
    for (int32_t i = 0; shader != nullptr && i < shader->info.inputCount; ++i) {
      const D3D9ShaderInput& input = shader->info.inputs[i];
      bool declared = false;
      for (const D3DVERTEXELEMENT9& element : declaration->elements) {
        declared = declared || (element.Usage == input.usage && element.UsageIndex == input.usageIndex);
      }
      if (!declared) return "a shader input the declaration lacks";
    }
  }
  if (endVertex <= firstVertex) return nullptr;
  for (const D3DVERTEXELEMENT9& element : declaration->elements) {
    auto* buffer = dynamic_cast<D3D9LayerVertexBuffer*>(streams_[element.Stream]);
    if (buffer == nullptr) return "a declared stream without a buffer";
    // The end of the element in the last vertex, not a whole stride past it. With offset 0, stride
    // 20, four vertices and a FLOAT2 at offset 12, that is 0 + 60 + 12 + 8 = 80 bytes: a buffer of
    // 80 fits and one of 79 is refused. The 64-bit range keeps the product from wrapping.
    const uint64_t reach = streamOffsets_[element.Stream] + (endVertex - 1) * streamStrides_[element.Stream] +
                           element.Offset + DeclarationTypeBytes(element.Type);
    if (reach > buffer->bytes.size()) return "a stream too small for the vertices read";
  }
  return nullptr;
}

// The single exit of the draw methods, so each draw counts exactly once, as accepted or as
// refused. Both the running totals and the current frame's counters move together.
HRESULT D3D9LayerDevice::CountDraw(const char* refusal) {
  if (refusal != nullptr) {
    State().Log("DrawRefused", "%s", refusal);
    State().rejectedDraws.fetch_add(1);
    State().frameRejected.fetch_add(1);
    return D3DERR_INVALIDCALL;
  }
  State().acceptedDraws.fetch_add(1);
  State().frameDraws.fetch_add(1);
  return S_OK;
}

HRESULT D3D9LayerDevice::DrawPrimitive(D3DPRIMITIVETYPE primitive, uint32_t startVertex, uint32_t primitiveCount) {
  EntryGuard guard(this);
  State().Log("DrawPrimitive", "%u, %u, %u", primitive, startVertex, primitiveCount);
  const uint64_t vertices = ElementsOfPrimitives(primitive, primitiveCount);
  if (vertices == 0) return CountDraw("no primitives of a known type");
  // The vertex count is 64-bit, so the end of the range can't wrap for a start near the top of the
  // 32-bit range.
  return CountDraw(CheckDrawState(startVertex, startVertex + vertices));
}

HRESULT D3D9LayerDevice::DrawIndexedPrimitive(D3DPRIMITIVETYPE primitive, int32_t baseVertex,
                                              uint32_t minVertexIndex, uint32_t vertexCount, uint32_t startIndex,
                                              uint32_t primitiveCount) {
  EntryGuard guard(this);
  State().Log("DrawIndexedPrimitive", "%u, %d, %u, %u, %u, %u", primitive, baseVertex, minVertexIndex, vertexCount,
              startIndex, primitiveCount);
  const uint64_t count = ElementsOfPrimitives(primitive, primitiveCount);
  if (count == 0 || vertexCount == 0) return CountDraw("no primitives of a known type");
  auto* indices = dynamic_cast<D3D9LayerIndexBuffer*>(indices_);
  if (indices == nullptr) return CountDraw("no index buffer");
  const uint64_t width = indices->format == D3DFMT_INDEX32 ? 4 : 2;
  // Must pass before the loop below, which reads the buffer without further bounds checks.
  // Starting at index 6 and reading 36 takes (6 + 36) * 2 = 84 bytes of 16-bit indices.
  if ((startIndex + count) * width > indices->bytes.size()) return CountDraw("indices past the index buffer");
  // Every index read lies in the range the call names, which counts from the base vertex as the
  // indices do; the vertices read are that range moved by the base vertex.
  const uint64_t low = minVertexIndex, high = static_cast<uint64_t>(minVertexIndex) + vertexCount;
  for (uint64_t i = startIndex; i < startIndex + count; ++i) {
    uint32_t index = 0;
    // Two-byte indices fill only the low half of the zeroed variable, so both widths compare as
    // 32-bit numbers.
    memcpy(&index, indices->bytes.data() + i * width, width);
    if (index < low || index >= high) return CountDraw("an index outside the vertex range");
  }
  // Computed as signed, because a base vertex may be negative: a lowest index of 4 with base -4
  // starts at vertex 0 and is accepted, while index 0 with the same base would start at -4 and is
  // refused.
  const int64_t first = static_cast<int64_t>(low) + baseVertex;
  if (first < 0) return CountDraw("a base vertex before the start of the streams");
  return CountDraw(CheckDrawState(static_cast<uint64_t>(first), static_cast<uint64_t>(first) + vertexCount));
}

HRESULT D3D9LayerDevice::CreateVertexShader(const uint32_t* function, IDirect3DVertexShader9** shader) {
  EntryGuard guard(this);
  // The capabilities are read on each call, so a change to the configured shader version applies
  // to the next shader without a new device.
  const D3DCAPS9 caps = GetD3D9LayerCaps(adapter, type);
  return CreateShader<D3D9LayerVertexShader>("CreateVertexShader", "VertexShader", kD3D9VertexVersionPrefix,
                                             caps.VertexShaderVersion, caps.MaxVertexShaderConst, function, shader);
}

HRESULT D3D9LayerDevice::CreatePixelShader(const uint32_t* function, IDirect3DPixelShader9** shader) {
  EntryGuard guard(this);
  const D3DCAPS9 caps = GetD3D9LayerCaps(adapter, type);
  return CreateShader<D3D9LayerPixelShader>("CreatePixelShader", "PixelShader", kD3D9PixelVersionPrefix,
                                            caps.PixelShaderVersion, caps.MaxVertexShaderConst, function, shader);
}

HRESULT D3D9LayerDevice::SetVertexShader(IDirect3DVertexShader9* shader) {
  EntryGuard guard(this);
  State().Log("SetVertexShader", "%s", D3D9LayerLabel(shader).c_str());
  Bind(vertexShader_, shader);
  return S_OK;
}

HRESULT D3D9LayerDevice::SetPixelShader(IDirect3DPixelShader9* shader) {
  EntryGuard guard(this);
  State().Log("SetPixelShader", "%s", D3D9LayerLabel(shader).c_str());
  Bind(pixelShader_, shader);
  return S_OK;
}

HRESULT D3D9LayerDevice::SetVertexShaderConstantF(uint32_t first, const float* data, uint32_t count) {
  EntryGuard guard(this);
  State().Log("SetVertexShaderConstantF", "%u, %u", first, count);
  // 256 registers of four floats each. The range is checked before anything is copied, so a
  // refused call leaves all registers as they were.
  return StoreConstants(vertexConstants_, 256, first, data, count, 4);
}

HRESULT D3D9LayerDevice::GetVertexShaderConstantF(uint32_t first, float* data, uint32_t count) {
  if (data == nullptr || first >= 256 || count > 256 - first) return D3DERR_INVALIDCALL;
  // Copies across register boundaries in one go, since the registers lie one after another. The
  // range test above has the same form as in StoreConstants, so first plus count can't overflow.
  memcpy(data, vertexConstants_[first], sizeof(float) * 4 * count);
  return S_OK;
}

HRESULT D3D9LayerDevice::SetVertexShaderConstantI(uint32_t first, const int32_t* data, uint32_t count) {
  // The second argument picks the stage's table, 0 for vertex and 1 for pixel, and the third tells
  // booleans from integers. The entry guard and the log line are in the shared helper.
  return StoreIntegerConstants("SetVertexShaderConstantI", 0, false, first, data, count);
}

HRESULT D3D9LayerDevice::SetVertexShaderConstantB(uint32_t first, const int32_t* data, uint32_t count) {
  return StoreIntegerConstants("SetVertexShaderConstantB", 0, true, first, data, count);
}

HRESULT D3D9LayerDevice::SetPixelShaderConstantF(uint32_t first, const float* data, uint32_t count) {
  EntryGuard guard(this);
  State().Log("SetPixelShaderConstantF", "%u, %u", first, count);
  // The pixel stage has 224 float registers, fewer than the vertex stage. First 220 with a count
  // of 4 just fits, and a count of 5 is refused.
  return StoreConstants(pixelConstants_, 224, first, data, count, 4);
}

HRESULT D3D9LayerDevice::GetPixelShaderConstantF(uint32_t first, float* data, uint32_t count) {
  if (data == nullptr || first >= 224 || count > 224 - first) return D3DERR_INVALIDCALL;
  memcpy(data, pixelConstants_[first], sizeof(float) * 4 * count);
  return S_OK;
}

HRESULT D3D9LayerDevice::SetPixelShaderConstantI(uint32_t first, const int32_t* data, uint32_t count) {
  return StoreIntegerConstants("SetPixelShaderConstantI", 1, false, first, data, count);
}

HRESULT D3D9LayerDevice::SetPixelShaderConstantB(uint32_t first, const int32_t* data, uint32_t count) {
  return StoreIntegerConstants("SetPixelShaderConstantB", 1, true, first, data, count);
}

// An integer register holds four values, a boolean register one 32-bit value. Each kind has 16
// registers per stage, and the boolean table is flat, so it gets its own range check and copy.
HRESULT D3D9LayerDevice::StoreIntegerConstants(const char* call, int32_t stage, bool boolean, uint32_t first,
                                               const int32_t* data, uint32_t count) {
  EntryGuard guard(this);
  State().Log(call, "%u, %u", first, count);
  if (!boolean) return StoreConstants(integerConstants_[stage], 16, first, data, count, 4);
  if (data == nullptr || first >= 16 || count > 16 - first) return D3DERR_INVALIDCALL;
  memcpy(&booleanConstants_[stage][first], data, sizeof(int32_t) * count);
  return S_OK;
}

HRESULT D3D9LayerDevice::CreateQuery(D3DQUERYTYPE queryType, IDirect3DQuery9** query) {
  EntryGuard guard(this);
  State().Log("CreateQuery", "%u", queryType);
  const bool timer = queryType == D3DQUERYTYPE_TIMESTAMP || queryType == D3DQUERYTYPE_TIMESTAMPFREQ ||
                     queryType == D3DQUERYTYPE_TIMESTAMPDISJOINT;
  bool timestamps;
  {
    // The lock covers only the read of the setting and is gone before the query is made.
    std::lock_guard<std::recursive_mutex> lock(State().mutex);
    timestamps = State().config.timestampQueries;
  }
  // Timer queries depend on the configuration, while event and occlusion queries are available
  // regardless. Any other type is refused on the next line.
  if (timer && !timestamps) return D3DERR_NOTAVAILABLE;
  if (queryType != D3DQUERYTYPE_EVENT && queryType != D3DQUERYTYPE_OCCLUSION && !timer) return D3DERR_NOTAVAILABLE;
  // A null output asks only whether the type is supported, so the answer is success and no object
  // is made.
  if (query == nullptr) return S_OK;
  *query = new D3D9LayerQuery(queryType);
  return S_OK;
}

HRESULT D3D9LayerDevice::CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* parameters, IDirect3DSwapChain9** swapChain) {
  EntryGuard guard(this);
  State().Log("CreateAdditionalSwapChain", "%ux%u, %u", parameters != nullptr ? parameters->BackBufferWidth : 0,
              parameters != nullptr ? parameters->BackBufferHeight : 0,
              parameters != nullptr ? static_cast<uint32_t>(parameters->BackBufferFormat) : 0u);
  if (swapChain == nullptr || parameters == nullptr) return D3DERR_INVALIDCALL;
  *swapChain = nullptr;
  D3D9LayerFormatLayout layout{};
  // Only windowed chains with a window, a size and a colour format are accepted, and a
  // multisampled one must use the discard swap effect. Up to 3 back buffers may be requested, but
  // a single surface is made for them.
  if (parameters->hDeviceWindow == 0 || parameters->Windowed == 0 || parameters->BackBufferWidth == 0 ||
      parameters->BackBufferHeight == 0 || parameters->BackBufferCount > 3 ||
      !GetD3D9LayerFormatLayout(parameters->BackBufferFormat, &layout) || layout.depth ||
      (parameters->MultiSampleType != D3DMULTISAMPLE_NONE && parameters->SwapEffect != D3DSWAPEFFECT_DISCARD)) {
    return D3DERR_INVALIDCALL;
  }
  if (State().TakeCreationFailure()) return D3DERR_OUTOFVIDEOMEMORY;
  // This surface is in the default pool and isn't one of the device's own, so the chain has to be
  // released before a Reset.
  auto* backBuffer =
      new D3D9LayerSurface(this, parameters->BackBufferFormat, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET,
                           parameters->BackBufferWidth, parameters->BackBufferHeight, parameters->MultiSampleType,
                           parameters->MultiSampleQuality);
  *swapChain = new D3D9LayerSwapChain(*parameters, backBuffer);
  return S_OK;
}

// Only logs the call. It doesn't close the device's frame or reach the presenter, so frame counts
// come from the device's Present alone.
HRESULT D3D9LayerSwapChain::Present(const RECT*, const RECT*, HWND, const void*, uint32_t flags) {
  State().Log("SwapChain::Present", "%s, %u", Label().c_str(), flags);
  return S_OK;
}

HRESULT D3D9LayerSwapChain::GetBackBuffer(uint32_t index, D3DBACKBUFFER_TYPE, IDirect3DSurface9** surface) {
  // One buffer exists whatever count the chain was made with, so any index but 0 is refused.
  if (surface == nullptr || index != 0) return D3DERR_INVALIDCALL;
  backBuffer_->AddRef();
  *surface = backBuffer_;
  return S_OK;
}

HRESULT D3D9LayerSwapChain::GetPresentParameters(D3DPRESENT_PARAMETERS* parameters) {
  if (parameters == nullptr) return D3DERR_INVALIDCALL;
  *parameters = parameters_;
  return S_OK;
}

HRESULT D3D9LayerDevice::CreateOffscreenPlainSurface(uint32_t width, uint32_t height, D3DFORMAT format, D3DPOOL pool,
                                                     IDirect3DSurface9** surface, void*) {
  EntryGuard guard(this);
  State().Log("CreateOffscreenPlainSurface", "%u, %u, %u, %u", width, height, format, pool);
  if (surface == nullptr) return D3DERR_INVALIDCALL;
  *surface = nullptr;
  D3D9LayerFormatLayout layout{};
  // Only system and scratch memory are accepted here. For reading back a render target the surface
  // must be in system memory, as GetRenderTargetData refuses scratch.
  if (width == 0 || height == 0 || !GetD3D9LayerFormatLayout(format, &layout) || layout.depth ||
      (pool != D3DPOOL_SYSTEMMEM && pool != D3DPOOL_SCRATCH)) {
    return D3DERR_INVALIDCALL;
  }
  if (State().TakeCreationFailure()) return D3DERR_OUTOFVIDEOMEMORY;
  *surface = new D3D9LayerSurface(this, format, pool, 0, width, height, D3DMULTISAMPLE_NONE, 0);
  return S_OK;
}

// Copies a render target into a system-memory surface of the same format and size, without scaling
// or conversion. A multisampled target is refused; StretchRect into a single-sample one resolves
// it first.
HRESULT D3D9LayerDevice::GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* destination) {
  EntryGuard guard(this);
  State().Log("GetRenderTargetData", "%s, %s", D3D9LayerLabel(renderTarget).c_str(),
              D3D9LayerLabel(destination).c_str());
  D3D9LayerSurface* from = AsSurface(renderTarget);
  D3D9LayerSurface* to = AsSurface(destination);
  if (from == nullptr || to == nullptr || from->pool != D3DPOOL_DEFAULT || (from->usage & D3DUSAGE_RENDERTARGET) == 0 ||
      from->multisample != D3DMULTISAMPLE_NONE || to->pool != D3DPOOL_SYSTEMMEM || from->format != to->format) {
    return D3DERR_INVALIDCALL;
  }
  D3D9LayerLevel& in = *from->Level();
  D3D9LayerLevel& out = *to->Level();
  // A locked destination is refused too, since its bytes are in the caller's hands until it is
  // unlocked.
  if (in.width != out.width || in.height != out.height || out.locked) return D3DERR_INVALIDCALL;
  const size_t rowBytes = static_cast<size_t>(in.width) * from->layout.blockBytes;
  // Goes row by row because the two surfaces may have different pitches; only the pixels of a row
  // are copied, not its padding.
  for (uint32_t y = 0; y < in.height; ++y) {
    memcpy(out.bytes.data() + static_cast<size_t>(y) * out.pitch, in.bytes.data() + static_cast<size_t>(y) * in.pitch,
           rowBytes);
  }
  State().frameCopies.fetch_add(1);
  return S_OK;
}

// The vertices come straight from the caller, so no stream range is checked. Only the scene flag,
// the pointer, the stride and the primitive type decide, and the vertex data itself isn't read.
HRESULT D3D9LayerDevice::DrawPrimitiveUP(D3DPRIMITIVETYPE primitive, uint32_t primitiveCount, const void* vertices,
                                         uint32_t stride) {
  EntryGuard guard(this);
  State().Log("DrawPrimitiveUP", "%u, %u, %u", primitive, primitiveCount, stride);
  if (!inScene_) return CountDraw("outside BeginScene and EndScene");
  if (vertices == nullptr || stride == 0) return CountDraw("no vertices");
  if (ElementsOfPrimitives(primitive, primitiveCount) == 0) return CountDraw("no primitives of a known type");
  return CountDraw(nullptr);
}
