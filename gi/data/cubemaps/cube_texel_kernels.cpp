/*
 * Computes the light of each sample of one item and writes it to the cube faces. ComputeItem is
 * the single algorithm: it walks the item's ranges through the sample tables, takes input light
 * from a fetch policy, applies the steps its driver number keeps, packs the texel and optionally
 * adds it to the half-size level. TextureFetch reads bilinearly through one of three texel
 * decoders, and ProbeFetch evaluates a probe grid four samples at a time. The public templates
 * pair drivers with policies, and GiCubeMapKernels gathers them in one table. Nothing here tests
 * the blob or the request, so validation must come first.
 */
#include "gi/data/cubemaps/cube_texel_kernels.h"

#include <emmintrin.h>

#include <cstddef>
#include <cstring>
#include <utility>

#include "gi/data/cubemaps/cube_map_validation.h"
#include "gi/data/cubemaps/cube_mip_chain.h"
#include "gi/data/gather/gather_layouts.h"
#include "gi/data/gather/probe_grid_sampling.h"
#include "gi/data/gather/sample_blocks.h"
#include "gi/data/gi_data_constants.h"
#include "gi/data/gi_texel_unpack.h"
#include "gi/runtime/kernels/texel_formats.h"

namespace {

uint32_t LoadU32(const uint8_t* at) { return uint32_t(GiLoadI32(at)); }

// Texel j of a block of texels of four floats (format 0) or four halves (format 1); any other
// format is no light.
__m128 LoadTexel(const uint8_t* texels, int32_t format, ptrdiff_t j) {
  if (format == 0) return _mm_loadu_ps(reinterpret_cast<const float*>(texels + 16 * j));
  if (format == 1) {
    uint64_t halves;
    std::memcpy(&halves, texels + 8 * j, 8);
    return GiHalvesToFloats(halves);
  }
  return _mm_setzero_ps();
}

// A texel buffer's texels start after its 32-byte header; a point state's after its 64-byte one,
// with its texel format at byte 20.
constexpr ptrdiff_t kTexelBufferTexels = 32;
constexpr ptrdiff_t kPointStateFormat = 20;
constexpr ptrdiff_t kPointStateTexels = 64;
constexpr ptrdiff_t kTexelBufferFormat = 28;

// The parts of the QXSI blob the walk reads.
struct QxsiView {
  const uint8_t* blob;
  uint32_t faceSize, faceShift;
  const uint8_t* samples;  // 16-byte records
  const uint8_t* tables[4];
  GiQxsiLayout layout;

  explicit QxsiView(const CubeMapUpdateRequest& request)
      : blob(static_cast<const uint8_t*>(request.scObject->slots[1].blob)) {
    faceSize = LoadU32(blob + 40);
    // The shift replaces a division by the face size: 64 gives 6. The zero test is needed because
    // __builtin_ctz is undefined for 0.
    faceShift = faceSize != 0 ? uint32_t(__builtin_ctz(faceSize)) : 0;  // log2 of the power of two
    samples = blob + 80;
    layout = GiGetQxsiLayout(blob);
    // The four tables follow the level-3 records back to back. The first three have their lengths
    // in the header at bytes 64, 68 and 72, and each length places the next table.
    const uint64_t t = layout.level3At + 32 * uint64_t(uint32_t(layout.level3));
    tables[0] = blob + t;
    tables[1] = tables[0] + 4 * uint64_t(LoadU32(blob + 64));
    tables[2] = tables[1] + 4 * uint64_t(LoadU32(blob + 68));
    tables[3] = tables[2] + 4 * uint64_t(LoadU32(blob + 72));
  }
  int32_t Entry(int table, int32_t index) const { return GiLoadI32(tables[table] + 4 * ptrdiff_t(index)); }
};

// ---- Fetch policies: the input values of kLanes consecutive samples --------------------------------

// The bilinear read of steps 3 to 5 around a texel decoder.
template <typename Decode>
struct TextureFetch {
  Decode decode;
  int32_t width, height;
  float fw, fh;

  explicit TextureFetch(const GiImageDesc& image)
      : decode(image), width(image.width), height(image.height), fw(float(image.width)), fh(float(image.height)) {}
  // One sample per call, and no use for the level-3 box: the texture coordinates are in the sample
  // record itself.
  static constexpr int32_t kLanes = 1;
  void Box(const QxsiView&, int32_t) {}
  void Samples(const uint8_t* records, int32_t, __m128 values[kLanes]) const { values[0] = Sample(records); }
  __m128 Sample(const uint8_t* record) const {
    float x = float(GiLoadU16(record + 8)) * kSampleCoordinateScale * fw - kTexelCentreOffset;
    float y = float(GiLoadU16(record + 10)) * kSampleCoordinateScale * fh - kTexelCentreOffset;
    // Clamping at zero makes the integer conversion below round down and keeps the fractions from
    // going negative at the left and top edges.
    if (x < 0.0f) x = 0.0f;
    if (y < 0.0f) y = 0.0f;
    const int32_t x0 = int32_t(x), y0 = int32_t(y);
    // In the last column both columns are the same texel, so the edge colour is held instead of
    // reading past the row.
    const int32_t x1 = x0 + 1 < width ? x0 + 1 : width - 1;
    const int32_t y1 = y0 + 1 < height ? y0 + 1 : height - 1;
    const __m128 fx = _mm_set1_ps(x - float(x0)), fy = _mm_set1_ps(y - float(y0));
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 gx = _mm_sub_ps(one, fx), gy = _mm_sub_ps(one, fy);
    __m128 t[4];  // (x0, y0), (x1, y0), (x0, y1), (x1, y1)
    decode.Footprint(x0, x1, y0, y1, t);
    // Blends along x in both rows, then along y. With fx = 0.25 and fy = 0.5 the four texels weigh
    // 0.375, 0.125, 0.375 and 0.125.
    const __m128 top = _mm_add_ps(_mm_mul_ps(t[0], gx), _mm_mul_ps(t[1], fx));
    const __m128 bottom = _mm_add_ps(_mm_mul_ps(t[2], gx), _mm_mul_ps(t[3], fx));
    return _mm_add_ps(_mm_mul_ps(top, gy), _mm_mul_ps(bottom, fy));
  }
};

// Texel (x, y) of a texture of texelBytes-byte texels: unit (y x rowPitch) / texelBytes + x, the
// division truncating towards zero.
template <ptrdiff_t kTexelBytes>
const uint8_t* TexelAddress(const GiImageDesc& image, int32_t x, int32_t y) {
  // The row offset is turned into whole texels before x is added: with a pitch of 24 bytes and
  // 8-byte texels, (1, 2) is unit 48 / 8 + 1 = 7, at byte 56.
  return static_cast<const uint8_t*>(image.texels) +
         kTexelBytes * (ptrdiff_t(y) * image.rowPitch / kTexelBytes + x);
}

// The four texels of a footprint, one decode each.
template <typename Texels>
struct EachTexel {
  // Calls the derived decoder directly, without a virtual call. The order of t must stay that of
  // TextureFetch::Sample, which gives each position its weight.
  void Footprint(int32_t x0, int32_t x1, int32_t y0, int32_t y1, __m128 t[4]) const {
    const Texels& texels = static_cast<const Texels&>(*this);
    t[0] = texels(x0, y0), t[1] = texels(x1, y0), t[2] = texels(x0, y1), t[3] = texels(x1, y1);
  }
};

struct HalfTexels : EachTexel<HalfTexels> {
  GiImageDesc image;
  explicit HalfTexels(const GiImageDesc& i) : image(i) {}
  __m128 operator()(int32_t x, int32_t y) const {
    uint64_t halves;
    std::memcpy(&halves, TexelAddress<8>(image, x, y), 8);
    return GiHalvesToFloats(halves);
  }
};

// Formats 4 and 5 through the texel reader's own decodes, inline.
template <uint32_t kFormat>
struct UnpackedTexels : EachTexel<UnpackedTexels<kFormat>> {
  GiImageDesc image;
  explicit UnpackedTexels(const GiImageDesc& i) : image(i) {}
  __m128 operator()(int32_t x, int32_t y) const {
    const uint32_t word = LoadU32(TexelAddress<4>(image, x, y));
    if constexpr (kFormat == 4) {
      return GiDecodeR11G11B10Float(word);
    } else {
      return GiDecodeRgb9E5(word);
    }
  }
  // RGB9E5 footprints in one pass, a texel per lane: mantissa x 2^(E - 24), as the reader computes it.
  void Footprint(int32_t x0, int32_t x1, int32_t y0, int32_t y1, __m128 t[4]) const {
    // The Footprint declared here hides the inherited one, so format 4 has to name its base to
    // decode texel by texel.
    if constexpr (kFormat == 4) {
      EachTexel<UnpackedTexels<kFormat>>::Footprint(x0, x1, y0, y1, t);
    } else {
      const __m128i words = _mm_setr_epi32(
          int32_t(LoadU32(TexelAddress<4>(image, x0, y0))), int32_t(LoadU32(TexelAddress<4>(image, x1, y0))),
          int32_t(LoadU32(TexelAddress<4>(image, x0, y1))), int32_t(LoadU32(TexelAddress<4>(image, x1, y1))));
      const __m128i mask = _mm_set1_epi32(0x1FF);
      // Builds the power of two straight in the float's exponent bits: E + 103 less the bias of
      // 127 is E - 24. For E = 16 the scale is 2^-8, so a mantissa of 256 gives 1. E runs from 0
      // to 31, which keeps the biased exponent within 103 to 134, a normal float.
      const __m128 scale =
          _mm_castsi128_ps(_mm_slli_epi32(_mm_add_epi32(_mm_srli_epi32(words, 27), _mm_set1_epi32(103)), 23));
      __m128 red = _mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(words, mask)), scale);
      __m128 green = _mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(words, 9), mask)), scale);
      __m128 blue = _mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(words, 18), mask)), scale);
      __m128 alpha = _mm_setzero_ps();
      // Before this each register holds one channel of four texels; after it, each holds one
      // texel. The zero alpha does no harm, since ComputeItem replaces lane 3 before packing.
      _MM_TRANSPOSE4_PS(red, green, blue, alpha);
      t[0] = red, t[1] = green, t[2] = blue, t[3] = alpha;
    }
  }
};

// Formats 2 and 6 decoded inline: unlike UnpackTexel they apply the texture's scale, build the
// intensity from its two bytes, do not bound it, and read only redFirst 1 as red first. The four
// texels of a footprint are decoded together, one texel per lane, then turned into four texels.
template <uint32_t kFormat>
struct Rgba8Texels {
  GiImageDesc image;
  __m128 scale, unit, one;
  bool redFirst;
  explicit Rgba8Texels(const GiImageDesc& i)
      : image(i), scale(_mm_set1_ps(i.scale)), unit(_mm_set1_ps(kGiUnitPerByte)), one(_mm_set1_ps(1.0f)),
        redFirst(i.redFirst == 1) {}
  uint32_t Word(int32_t x, int32_t y) const { return LoadU32(TexelAddress<4>(image, x, y)); }
  void Footprint(int32_t x0, int32_t x1, int32_t y0, int32_t y1, __m128 t[4]) const {
    const __m128i words = _mm_setr_epi32(int32_t(Word(x0, y0)), int32_t(Word(x1, y0)), int32_t(Word(x0, y1)),
                                         int32_t(Word(x1, y1)));
    const __m128i low = _mm_set1_epi32(0xFF);
    const __m128 c0 = _mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(words, low)), unit);
    const __m128 c1 = _mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(words, 8), low)), unit);
    const __m128 c2 = _mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(words, 16), low)), unit);
    // No mask is needed: the unsigned shift leaves just the top byte.
    const __m128 a = _mm_mul_ps(_mm_cvtepi32_ps(_mm_srli_epi32(words, 24)), unit);
    // Only the outer two channels change places with the byte order; g and a stay where they are.
    const __m128 r = redFirst ? c0 : c2, g = c1, b = redFirst ? c2 : c0;
    __m128 red, green, blue;
    if constexpr (kFormat == 2) {
      // In format 2, a and r are the two parts of the intensity, while g and b are the red and
      // blue shares of it. With g = b = 0.25 and an intensity of 4, the colour is (1, 2, 1).
      const __m128 intensity = _mm_mul_ps(_mm_add_ps(_mm_mul_ps(a, _mm_set1_ps(kLowByteWeight)), r), scale);
      red = _mm_mul_ps(g, intensity);
      green = _mm_mul_ps(_mm_sub_ps(_mm_sub_ps(one, g), b), intensity);  // the rest of it: not clamped
      blue = _mm_mul_ps(b, intensity);
    } else {
      // In format 6 the top byte is a multiplier shared by the three colours, so the scale can be
      // folded into it once.
      const __m128 multiplier = _mm_mul_ps(a, scale);
      red = _mm_mul_ps(r, multiplier), green = _mm_mul_ps(g, multiplier), blue = _mm_mul_ps(b, multiplier);
    }
    __m128 alpha = one;
    _MM_TRANSPOSE4_PS(red, green, blue, alpha);
    t[0] = red, t[1] = green, t[2] = blue, t[3] = alpha;
  }
};

// The probe grid at each sample's position in the current level-3 box, in its normal's direction,
// four samples at once: the evaluation's powers are most of a sample's cost.
struct ProbeFetch {
  static constexpr int32_t kLanes = 4;
  const GiProbeGrid* grid;
  GiSampleBox box;
  GiProbeGridCorners corners;
  explicit ProbeFetch(const void* g) : grid(static_cast<const GiProbeGrid*>(g)), box() {}
  // Must run before Samples whenever the level-3 entry changes, because sample positions are read
  // relative to this box. ComputeItem does so at the start of each entry.
  void Box(const QxsiView& view, int32_t g) { box = GiDecodeSampleBox(view.blob, view.layout, g); }
  void Samples(const uint8_t* records, int32_t count, __m128 values[kLanes]) {
    float out[4][4];
    GiSampleProbeGrid4(*grid, records, count, box, &corners, out);
    // All four lanes are copied even when count is smaller; ComputeItem uses just the first count
    // of them.
    for (int32_t i = 0; i < kLanes; ++i) values[i] = _mm_loadu_ps(out[i]);
  }
};

// ---- The one algorithm ------------------------------------------------------------------------------

// Bytes of a per-cube-texel entry, each squared (albedo) or times byte 3 (emission), as floats.
__m128 EntryBytes(uint32_t entry) {
  // Widens the bytes with zeros, lowest byte to lane 0: 0x80402010 gives (16, 32, 64, 128). The
  // values are not scaled here; the callers scale after multiplying two of them.
  const __m128i zero = _mm_setzero_si128();
  const __m128i wide = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int32_t(entry)), zero), zero);
  return _mm_cvtepi32_ps(wide);
}

// A set driver bit leaves its step out: driver 0 does all four, driver 15 none, and driver 13 (8 +
// 4 + 1) only emission. The switches are compile-time constants, so a kernel holds no code for
// steps it lacks. The fetch is taken by value, which keeps its box and corners private to this
// call.
template <int kDriver, typename Fetch>
void ComputeItem(const CubeMapUpdateRequest& request, Fetch fetch, float* half, int32_t item) {
  constexpr bool kHalf = (kDriver & 8) == 0, kAlbedo = (kDriver & 4) == 0;
  constexpr bool kEmission = (kDriver & 2) == 0, kTransparency = (kDriver & 1) == 0;
  const QxsiView view(request);
  const uint32_t o = view.faceSize, shift = view.faceShift, mask = o - 1, halfSide = o / 2;
  const __m128 multiplierScale = _mm_set1_ps(kMultiplierScale);
  // Emission multiplies two raw bytes, as albedo does, so it needs the same scale; folding it into
  // the colour here saves a multiplication per sample.
  const __m128 emissiveScale = _mm_mul_ps(_mm_loadu_ps(request.emissiveScale), multiplierScale);
  const __m128 outputScale = _mm_set1_ps(request.outputScale);
  const __m128 halfWeight = _mm_set1_ps(kHalfLevelWeight);
  const __m128 one = _mm_set1_ps(1.0f);
  const __m128 lane3 = _mm_castsi128_ps(_mm_setr_epi32(0, 0, 0, -1));
  const GiTexelFormat outputFormat = static_cast<GiTexelFormat>(request.outputFormat);
  const int32_t outputOrder = static_cast<int32_t>(request.redFirst);
  // Copies of what the loop reads: the face writes could otherwise alias the request.
  const uint8_t* const* extras = request.extraInputs;
  const uint32_t extraCount = request.extraInputCount;
  const uint32_t* const albedoEntries = request.albedo;
  const uint32_t* const emissiveEntries = request.emissive;
  const uint8_t* const transparencyBytes = request.transparencyBytes;
  void* faces[6];
  std::memcpy(faces, request.faces, sizeof faces);
  const uint8_t* source = nullptr;
  int32_t sourceFormat = -1;
  if constexpr (kTransparency) {
    // The item's source is touched only with transparency on; other drivers never read the array.
    // The format is read from the header before the pointer moves on to the texels.
    source = reinterpret_cast<const uint8_t*>(request.transparencySources[item]);
    sourceFormat = GiLoadI32(source + kPointStateFormat);
    source += kPointStateTexels;
  }
  // Each table turns an index into a range of the next level: if table 1 holds 0, 2, 5, item 1
  // owns level-2 entries 2, 3 and 4. Two equal neighbours make an empty range, and its loop is
  // skipped.
  const int32_t e1 = view.Entry(0, item + 1);
  for (int32_t e = view.Entry(0, item); e < e1; ++e) {
    const int32_t g1 = view.Entry(1, e + 1);
    for (int32_t g = view.Entry(1, e); g < g1; ++g) {
      fetch.Box(view, g);
      const int32_t s1 = view.Entry(2, g + 1);
      for (int32_t first = view.Entry(2, g); first < s1; first += Fetch::kLanes) {
        // The last group may be short: 6 samples in four lanes go as 4 and then 2.
        const int32_t count = s1 - first < Fetch::kLanes ? s1 - first : Fetch::kLanes;
        __m128 fetched[Fetch::kLanes];
        fetch.Samples(view.samples + 16 * ptrdiff_t(first), count, fetched);
        for (int32_t lane = 0; lane < count; ++lane) {
          const int32_t s = first + lane;
          const uint8_t* record = view.samples + 16 * ptrdiff_t(s);
          const uint32_t u = GiLoadU16(record + 12), t = GiLoadU16(record + 14);
          __m128 extra = _mm_setzero_ps();
          // Extra light is stored per sample, so it is indexed by s, whereas albedo and emission
          // are stored per cube texel. It joins the fetched light before the albedo multiplies
          // both.
          for (uint32_t x = 0; x < extraCount; ++x) {
            const uint8_t* buffer = extras[x];
            const __m128 light = LoadTexel(buffer + kTexelBufferTexels, GiLoadI32(buffer + kTexelBufferFormat), s);
            extra = _mm_add_ps(extra, light);
          }
          __m128 value = _mm_add_ps(fetched[lane], extra);
          // The row t already counts through the stacked faces, so no face term is needed: at face
          // size 64, column 5 of row 3 on face 2 has t = 131 and index 5 + 64 x 131 = 8389.
          const ptrdiff_t texel = ptrdiff_t(u) + ptrdiff_t(o) * t;
          __m128 albedo = one;
          if constexpr (kAlbedo) {
            const __m128 bytes = EntryBytes(albedoEntries[texel]);
            // Lane 3 is squared and scaled like the colours, and this is the alpha used below as
            // blend weight and output alpha.
            albedo = _mm_mul_ps(_mm_mul_ps(bytes, bytes), multiplierScale);
            value = _mm_mul_ps(value, albedo);
          }
          if constexpr (kEmission) {
            const __m128 bytes = EntryBytes(emissiveEntries[texel]);
            const __m128 weight = _mm_shuffle_ps(bytes, bytes, _MM_SHUFFLE(3, 3, 3, 3));
            value = _mm_add_ps(value, _mm_mul_ps(_mm_mul_ps(bytes, weight), emissiveScale));
          }
          if constexpr (kTransparency) {
            const int32_t j = view.Entry(3, s);
            // An entry of -1 means nothing is seen through this sample, and its light stays as it
            // is.
            if (j != -1) {
              // The weight is the share of the surface's own light, starting from the albedo
              // alpha, or 1 without albedo. A transparency byte, stored per sample, lowers it
              // further.
              float w = _mm_cvtss_f32(_mm_shuffle_ps(albedo, albedo, _MM_SHUFFLE(3, 3, 3, 3)));
              if (transparencyBytes != nullptr) w = w * (1.0f - float(transparencyBytes[s]) * kTransparencyByteScale);
              const __m128 weight = _mm_set1_ps(w);
              const __m128 seen = LoadTexel(source, sourceFormat, j);
              // With a weight of 0.25, a quarter comes from the lit surface, emission included,
              // and three quarters from the texel seen through it, which the albedo does not tint.
              value = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(one, weight), seen), _mm_mul_ps(weight, value));
            }
          }
          // Scaling comes after the blend so that seen-through light is scaled too, and before
          // lane 3 is replaced so that alpha is not.
          value = _mm_mul_ps(value, outputScale);
          // Lane 3: 1 with transparency, else the albedo's alpha (1 without albedo).
          const __m128 alpha = kTransparency ? one : _mm_shuffle_ps(albedo, albedo, _MM_SHUFFLE(3, 3, 3, 3));
          value = _mm_or_ps(_mm_andnot_ps(lane3, value), _mm_and_ps(lane3, alpha));
          GiTexelColor colour;
          _mm_storeu_ps(&colour.r, value);
          // Splits the stacked row by mask and shift, which works only for a power-of-two face
          // size: at 64, t = 131 gives row 3 of face 2.
          const uint32_t row = t & mask;
          PackTexel(colour, outputFormat, u + o * row, faces[t >> shift], outputOrder);
          if constexpr (kHalf) {
            // Each 2 x 2 block of face texels shares one half-size texel. At face size 64, column
            // 5 of row 3 on face 2 goes to texel 32 + 2048 + 2 = 2082, which starts at float 8328.
            float* target =
                half + 4 * (ptrdiff_t(row / 2) * halfSide + ptrdiff_t(t >> shift) * halfSide * halfSide + u / 2);
            // This adds to what the buffer holds, so the sums are right only if it was zero before
            // the first item. It is a plain read and write: items must not add to the same buffer
            // at the same time.
            _mm_storeu_ps(target, _mm_add_ps(_mm_loadu_ps(target), _mm_mul_ps(value, halfWeight)));
          }
        }
      }
    }
  }
}

}  // namespace

template <int kDriver, uint32_t kFormat>
void ComputeCubeTexelsFromTexture(const CubeMapUpdateRequest& request, const GiImageDesc& image, float* half,
                                  int32_t item) {
  static_assert(kFormat == 0 || kFormat == 4 || kFormat == 5, "the packed-float formats");
  if constexpr (kFormat == 0) {
    ComputeItem<kDriver>(request, TextureFetch<HalfTexels>(image), half, item);
  } else {
    ComputeItem<kDriver>(request, TextureFetch<UnpackedTexels<kFormat>>(image), half, item);
  }
}

template <int kDriver, uint32_t kFormat>
void ComputeCubeTexelsFromRgba8Texture(const CubeMapUpdateRequest& request, const GiImageDesc& image, float* half,
                                       int32_t item) {
  static_assert(kFormat == 2 || kFormat == 6, "the 8-bit formats");
  ComputeItem<kDriver>(request, TextureFetch<Rgba8Texels<kFormat>>(image), half, item);
}

template <int kDriver>
void ComputeCubeTexelsFromProbes(const CubeMapUpdateRequest& request, const void* probeGrid, float* half,
                                 int32_t item) {
  ComputeItem<kDriver>(request, ProbeFetch(probeGrid), half, item);
}

namespace {

template <int kDriver>
CubeSamplingKernelSet DriverSet() {
  // The initialisers go by position: probes, then formats 0, 4, 5, 2 and 6. The five texture
  // kernels have one and the same signature, so the compiler would not notice two of them swapped.
  // Taking their addresses here is also what instantiates the templates.
  return {&ComputeCubeTexelsFromProbes<kDriver>,          &ComputeCubeTexelsFromTexture<kDriver, 0>,
          &ComputeCubeTexelsFromTexture<kDriver, 4>,      &ComputeCubeTexelsFromTexture<kDriver, 5>,
          &ComputeCubeTexelsFromRgba8Texture<kDriver, 2>, &ComputeCubeTexelsFromRgba8Texture<kDriver, 6>};
}

template <int... kDrivers>
CubeSamplingKernels MakeTable(std::integer_sequence<int, kDrivers...>) {
  // The fold below stores each driver's set at the index equal to its number, so a driver number
  // selects its kernels directly.
  CubeSamplingKernels table{};
  table.validateRequest = &ValidateCubeMapUpdateRequest;
  table.buildMipChain = &BuildCubeMapMipChain;
  ((table.sets[kDrivers] = DriverSet<kDrivers>()), ...);
  return table;
}

}  // namespace

const CubeSamplingKernels& GiCubeMapKernels() {
  // Built once, on the first call, and kept until the program ends, so the pointer handed over by
  // GiInstallCubeMapKernels stays valid.
  static const CubeSamplingKernels table = MakeTable(std::make_integer_sequence<int, kGiCubeSamplingDrivers>{});
  return table;
}

void GiInstallCubeMapKernels() { GiInstallCubeSamplingKernels(&GiCubeMapKernels()); }
