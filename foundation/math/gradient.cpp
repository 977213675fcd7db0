/*
 * Stores gradients as quantised keys and turns times into packed colours. The setters convert keys
 * to bytes and 16-bit times, sort them and make sure there are two; evaluation relies on that
 * order. Colour key i and alpha key i share one four-byte entry but have separate times, so the
 * two lists are sorted and evaluated apart and joined per colour. Times go through the scalar
 * Evaluate, which also fills the sampled table, or through the four-lane passes. The helpers after
 * them are independent of the gradient, and the colour-space source is the only mutable state
 * outside the objects.
 */
#include "foundation/math/gradient.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr float kByteScale = 255.0f;
constexpr float kUnorm16Scale = 65535.0f;
constexpr float kRounding = 0.5f;
constexpr float kKeyTimeScale = 1.0f / 65535.0f;  // 16-bit fraction to time, colour keys
constexpr float kAlphaTimeDivisor = 65535.0f;     // 16-bit fraction to time, alpha keys
constexpr float kSampledEndTime = 1.0f;
constexpr float kReciprocalNumerator = 1.0f;

float Clamp01(float x) { return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x); }  // NaN becomes 0 too
// Adding a half before the cast, which truncates, rounds to nearest: 0.5 gives 127.5 + 0.5 = 128.
uint8_t ToByte(float x) { return static_cast<uint8_t>(Clamp01(x) * kByteScale + kRounding); }

// Insertion sort. The strict comparison keeps keys of equal time in the order given, which decides
// the direction of a hard step made of two such keys. Only bytes 0 to 2 move, because byte 3
// belongs to the alpha key of the same index.
void SortColorKeys(Gradient& g) {
  for (int i = 1; i < g.colorKeyCount; ++i) {
    for (int j = i; j > 0 && g.colorTimes[j] < g.colorTimes[j - 1]; --j) {
      for (int c = 0; c < 3; ++c) {
        uint8_t t = g.keys[j][c];
        g.keys[j][c] = g.keys[j - 1][c];
        g.keys[j - 1][c] = t;
      }
      uint16_t t = g.colorTimes[j];
      g.colorTimes[j] = g.colorTimes[j - 1];
      g.colorTimes[j - 1] = t;
    }
  }
}

// The counterpart for alpha: byte 3 moves with its time, and the colour bytes beside it stay where
// they are.
void SortAlphaKeys(Gradient& g) {
  for (int i = 1; i < g.alphaKeyCount; ++i) {
    for (int j = i; j > 0 && g.alphaTimes[j] < g.alphaTimes[j - 1]; --j) {
      uint8_t a = g.keys[j][3];
      g.keys[j][3] = g.keys[j - 1][3];
      g.keys[j - 1][3] = a;
      uint16_t t = g.alphaTimes[j];
      g.alphaTimes[j] = g.alphaTimes[j - 1];
      g.alphaTimes[j - 1] = t;
    }
  }
}

// One channel of a key list at time t (as a 16-bit fraction times the scale).
float EvaluateChannel(const uint16_t* times, int count, const uint8_t (*keys)[4], int channel, float t, bool fixed) {
  float first = times[0] * kKeyTimeScale;
  if (t <= first || count == 1) return keys[0][channel];
  for (int i = 1; i < count; ++i) {
    float time = times[i] * kKeyTimeScale;
    // The first key at or after t ends the search, so of several keys at exactly t the earliest
    // wins. Between 0 at time 0 and 255 at time 1, t = 0.5 gives 127.5, which Evaluate rounds to
    // 128.
    if (t <= time) {
      if (fixed) return keys[i][channel];
      float previous = times[i - 1] * kKeyTimeScale;
      float span = time - previous;
      float f = span > 0.0f ? (t - previous) / span : 1.0f;
      return keys[i - 1][channel] + (keys[i][channel] - keys[i - 1][channel]) * f;
    }
  }
  return keys[count - 1][channel];
}

// The four-lane evaluation works in key-time units: a lane's time t becomes t * scale + offset.
constexpr float kLaneTimeScale = 65535.0f;
constexpr float kLaneTimeOffset = 0.0f;
constexpr PackedColor kInitialLaneColor = 0xFFFFFFFFu;  // what a pass without keys to blend leaves
constexpr float kMinimumKeySpan = 1.0f;                 // keys of equal time blend without dividing by 0
// Weights are fractions of 256 kept below 1 so that they fit a byte; their truncation loses less
// than one step, which keeps the blend within one per byte of the exact one.
constexpr float kWeightLimit = 255.0f / 256.0f;
constexpr float kWeightScale = 256.0f;
constexpr int16_t kBlendRounding = 128;
constexpr int16_t kChannelMask = 0xFF;  // the 16-bit products wrap; the low byte is exact
constexpr uint32_t kAlphaByteMask = 0xFF000000u;
constexpr int kAllLanes = 0xF;
constexpr int kAllBytes = 0xFFFF;

// The fourth byte is the alpha of alpha key i, not of this colour key, so a colour pass carries an
// alpha that CombinePasses has to replace.
PackedColor KeyColor(const Gradient& g, int i) {
  PackedColor color;
  std::memcpy(&color, g.keys[i], sizeof color);
  return color;
}

// BlendPackedColors4's body, inlined into the evaluation loops.
inline __attribute__((always_inline)) __m128i BlendLanes(PackedColor a, PackedColor b, __m128i weights) {
  const __m128i zero = _mm_setzero_si128();
  // After widening, the register holds the four channels twice, so the same wideA and wideB serve
  // both the lower and the upper pair of lanes.
  const __m128i wideA = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(a)), zero);
  const __m128i wideB = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(b)), zero);
  const __m128i difference = _mm_sub_epi16(wideB, wideA);
  const __m128i rounding = _mm_set1_epi16(kBlendRounding);
  const __m128i mask = _mm_set1_epi16(kChannelMask);
  auto blend = [&](__m128i w) {
    // Only bits 8 to 15 of the product matter, so wrapping does no harm. From 0 to 255 with weight
    // 128: 32640 + 128 wraps to -32768, the shift gives -128, and the mask leaves 128.
    const __m128i step = _mm_srai_epi16(_mm_add_epi16(_mm_mullo_epi16(difference, w), rounding), 8);
    return _mm_and_si128(_mm_add_epi16(wideA, step), mask);
  };
  // The mask has already brought every value into 0..255, so the saturating pack changes nothing.
  return _mm_packus_epi16(blend(_mm_unpacklo_epi8(weights, zero)), blend(_mm_unpackhi_epi8(weights, zero)));
}

// Works bit by bit, so each lane of done must be all ones or all zeros, as the comparisons produce
// it.
__m128i SelectLanes(__m128i done, __m128i kept, __m128i taken) {
  return _mm_or_si128(_mm_and_si128(done, kept), _mm_andnot_si128(done, taken));
}

// Lane times in key-time units, held within the first and last key.
__m128 ClampedLaneTimes(__m128 times, const uint16_t* keyTimes, int count) {
  __m128 m = _mm_add_ps(_mm_mul_ps(times, _mm_set1_ps(kLaneTimeScale)), _mm_set1_ps(kLaneTimeOffset));
  // max takes its second operand for a NaN lane, so such a lane reads the first key.
  m = _mm_max_ps(m, _mm_set1_ps(static_cast<float>(keyTimes[0])));
  // Holding lanes at the last key guarantees that each one meets m <= key time by the final key,
  // so no lane leaves the passes without an answer.
  return _mm_min_ps(m, _mm_set1_ps(static_cast<float>(keyTimes[count - 1])));
}

inline __attribute__((always_inline)) __m128i BlendedPass(const Gradient& g, const uint16_t* keyTimes, int count,
                                                          __m128 times) {
  __m128i result = _mm_set1_epi32(static_cast<int>(kInitialLaneColor));
  if (count <= 1) return result;
  const __m128 m = ClampedLaneTimes(times, keyTimes, count);
  // Interval i runs from key i - 1 to key i, hence the start at 1. Intervals that all four lanes
  // have already passed are skipped without blending.
  int i = 1;
  while (i < count && _mm_movemask_ps(_mm_cmpgt_ps(m, _mm_set1_ps(keyTimes[i]))) == kAllLanes) ++i;
  __m128i done = _mm_setzero_si128();
  for (; i < count && _mm_movemask_epi8(done) != kAllBytes; ++i) {
    const float u = keyTimes[i - 1];
    const float v = keyTimes[i];
    // One scalar division per interval, shared by the four lanes; the scale folds into it.
    const float scale = kWeightScale / std::max(v - u, kMinimumKeySpan);
    __m128 f = _mm_mul_ps(_mm_sub_ps(m, _mm_set1_ps(u)), _mm_set1_ps(scale));
    // The upper limit of 255 keeps the weight in one byte; a larger one would spill into its
    // neighbours when it is repeated below. Lanes beyond this interval get 255 for now and are
    // overwritten in a later round.
    f = _mm_min_ps(_mm_max_ps(f, _mm_setzero_ps()), _mm_set1_ps(kWeightLimit * kWeightScale));
    __m128i w = _mm_cvttps_epi32(f);
    // Repeats the weight in all four bytes of the lane, one per channel: 0x80 becomes 0x8080, then
    // 0x80808080.
    w = _mm_or_si128(w, _mm_slli_epi32(w, 8));
    w = _mm_or_si128(w, _mm_slli_epi32(w, 16));
    result = SelectLanes(done, result, BlendLanes(KeyColor(g, i - 1), KeyColor(g, i), w));
    // Marked only after the result is stored: a lane must still take the colour of the interval
    // that contains it and is frozen from the next round on.
    done = _mm_or_si128(done, _mm_castps_si128(_mm_cmple_ps(m, _mm_set1_ps(v))));
  }
  return result;
}

__m128i SteppedPass(const Gradient& g, const uint16_t* keyTimes, int count, __m128 times) {
  __m128i result = _mm_set1_epi32(static_cast<int>(kInitialLaneColor));
  if (count <= 1) return result;
  const __m128 m = ClampedLaneTimes(times, keyTimes, count);
  // Starts at 0, unlike the blended pass, because the first key can itself be the answer.
  int i = 0;
  while (i < count && _mm_movemask_ps(_mm_cmpgt_ps(m, _mm_set1_ps(keyTimes[i]))) == kAllLanes) ++i;
  __m128i done = _mm_setzero_si128();
  for (; i < count && _mm_movemask_epi8(done) != kAllBytes; ++i) {
    // Each open lane takes key i's colour and keeps it once its time is at or before that key;
    // until then the next key replaces it.
    result = SelectLanes(done, result, _mm_set1_epi32(static_cast<int>(KeyColor(g, i))));
    done = _mm_or_si128(done, _mm_castps_si128(_mm_cmple_ps(m, _mm_set1_ps(keyTimes[i]))));
  }
  return result;
}

// The colour pass's r, g, b with the alpha pass's a.
__m128i CombinePasses(__m128i colors, __m128i alphas) {
  const __m128i alphaBytes = _mm_set1_epi32(static_cast<int>(kAlphaByteMask));
  return _mm_or_si128(_mm_andnot_si128(alphaBytes, colors), _mm_and_si128(alphaBytes, alphas));
}

struct NamedColor {
  const char* name;
  PackedColor color;
};
constexpr PackedColor Rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a = 255) {
  return r | (g << 8) | (b << 16) | (a << 24);
}
// The size must equal the number of entries: a spare element would have a null name, which
// EqualIgnoringCase would dereference.
constexpr NamedColor kNamedColors[22] = {
    {"red", Rgba(255, 0, 0)},        {"cyan", Rgba(0, 255, 255)},      {"blue", Rgba(0, 0, 255)},
    {"darkblue", Rgba(0, 0, 160)},   {"lightblue", Rgba(173, 216, 230)}, {"purple", Rgba(128, 0, 128)},
    {"yellow", Rgba(255, 255, 0)},   {"lime", Rgba(0, 255, 0)},        {"fuchsia", Rgba(255, 0, 255)},
    {"white", Rgba(255, 255, 255)},  {"silver", Rgba(192, 192, 192)},  {"grey", Rgba(128, 128, 128)},
    {"black", Rgba(0, 0, 0)},        {"orange", Rgba(255, 165, 0)},    {"brown", Rgba(165, 42, 42)},
    {"maroon", Rgba(128, 0, 0)},     {"green", Rgba(0, 128, 0)},       {"olive", Rgba(128, 128, 0)},
    {"navy", Rgba(0, 0, 128)},       {"teal", Rgba(0, 128, 128)},      {"aqua", Rgba(0, 255, 255)},
    {"magenta", Rgba(255, 0, 255)},
};

bool EqualIgnoringCase(const char* a, const char* b) {
  for (; *a != 0 && *b != 0; ++a, ++b) {
    char x = (*a >= 'A' && *a <= 'Z') ? static_cast<char>(*a - 'A' + 'a') : *a;
    char y = (*b >= 'A' && *b <= 'Z') ? static_cast<char>(*b - 'A' + 'a') : *b;
    if (x != y) return false;
  }
  // The loop ends with the shorter text, so both must have ended here; otherwise "red" would match
  // "reddish". Only ASCII letters are folded.
  return *a == 0 && *b == 0;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The float-to-half tables, indexed by the float's biased exponent: built by the compiler, so that
// the conversion is a pure function that any thread may call first.
struct HalfFloatTables {
  uint16_t base[256];
  uint8_t shift[256];
};
constexpr HalfFloatTables MakeHalfFloatTables() {
  HalfFloatTables tables{};
  for (int e = -127; e <= 128; ++e) {
    int index = e + 127;
    // Below 2^-24, the smallest subnormal half, the result is zero; a shift of 24 removes the
    // whole 23-bit mantissa.
    if (e < -24) {
      tables.shift[index] = 24;
      tables.base[index] = 0;
    } else if (e < -14) {  // results below the smallest normal half become subnormal, e = -15 included
      // The base supplies the float's implicit leading one at its shifted place and the shift
      // aligns the rest below it. For e = -15 the base is 0x0200 and the shift 14, so 2^-15
      // becomes 0x0200.
      tables.shift[index] = static_cast<uint8_t>(-e - 1);
      tables.base[index] = static_cast<uint16_t>(0x0400 >> (-14 - e));
    } else if (e > 15) {
      tables.base[index] = 0x7C00;
      // Finite values too large for a half lose their mantissa and become infinity. Exponent 128
      // marks infinity and NaN, where the upper ten mantissa bits are kept.
      tables.shift[index] = e < 128 ? 24 : 13;
    } else {
      tables.shift[index] = 13;
      tables.base[index] = static_cast<uint16_t>((e + 15) << 10);
    }
  }
  return tables;
}
constexpr HalfFloatTables kHalfTables = MakeHalfFloatTables();

// Null until a source is installed; GetColorSpaceSetting answers -1 in that state.
ColorSpaceSource gColorSpaceSource = nullptr;

}  // namespace

void Gradient::Construct() {
  std::memset(keys, 0, sizeof keys);
  std::memset(colorTimes, 0, sizeof colorTimes);
  std::memset(alphaTimes, 0, sizeof alphaTimes);
  std::memset(keys[0], 0xFF, 4);
  std::memset(keys[1], 0xFF, 4);
  colorTimes[1] = alphaTimes[1] = 65535;
  colorKeyCount = alphaKeyCount = 2;
  mode = kGradientBlend;
}

void Gradient::SetColorKeys(const ColorKeyRecord* records, int count) {
  if (count < 0 || records == nullptr) count = 0;
  // The excess is dropped before sorting, so the first eight records given are kept, not the eight
  // earliest.
  if (count > kMaxKeys) count = kMaxKeys;
  for (int i = 0; i < count; ++i) {
    keys[i][0] = ToByte(records[i].r);
    keys[i][1] = ToByte(records[i].g);
    keys[i][2] = ToByte(records[i].b);
    colorTimes[i] = FloatToUnorm16(records[i].time);
  }
  // The count has to be stored before the sort, which reads it from the gradient.
  colorKeyCount = static_cast<uint8_t>(count);
  SortColorKeys(*this);
  // A single key becomes a constant colour. With no records, the bytes already in key 0 stay and
  // become that constant.
  if (colorKeyCount < 2) EnsureTwoColorKeys();
}

void Gradient::SetAlphaKeys(const AlphaKeyRecord* records, int count) {
  if (count < 0 || records == nullptr) count = 0;
  if (count > kMaxKeys) count = kMaxKeys;
  for (int i = 0; i < count; ++i) {
    keys[i][3] = ToByte(records[i].alpha);
    alphaTimes[i] = FloatToUnorm16(records[i].time);
  }
  alphaKeyCount = static_cast<uint8_t>(count);
  SortAlphaKeys(*this);
  if (alphaKeyCount < 2) EnsureTwoAlphaKeys();
}

void Gradient::SetKeys(const ColorKeyRecord* colors, int colorCount, const AlphaKeyRecord* alphas, int alphaCount) {
  SetColorKeys(colors, colorCount);
  SetAlphaKeys(alphas, alphaCount);
}

// Copies key 0 into key 1 and spreads the pair over the whole range, so the colour is the same at
// each time; the single key's own time is discarded.
void Gradient::EnsureTwoColorKeys() {
  if (colorKeyCount >= 2) return;
  colorKeyCount = 2;
  for (int c = 0; c < 3; ++c) keys[1][c] = keys[0][c];
  colorTimes[0] = 0;
  colorTimes[1] = 65535;
}

void Gradient::EnsureTwoAlphaKeys() {
  if (alphaKeyCount >= 2) return;
  alphaKeyCount = 2;
  keys[1][3] = keys[0][3];
  alphaTimes[0] = 0;
  alphaTimes[1] = 65535;
}

PackedColor Gradient::Evaluate(float time) const {
  bool fixed = mode == kGradientFixed;
  // A count of 0 is read as 1, so key 0 answers for an empty list.
  int colors = colorKeyCount < 1 ? 1 : colorKeyCount;
  int alphas = alphaKeyCount < 1 ? 1 : alphaKeyCount;
  PackedColor result = 0;
  for (int c = 0; c < 4; ++c) {
    float v = c < 3 ? EvaluateChannel(colorTimes, colors, keys, c, time, fixed)
                    : EvaluateChannel(alphaTimes, alphas, keys, 3, time, fixed);
    // Interpolating between two bytes stays within 0..255, so the rounded value fits the cast.
    // Channel c lands at bit 8c, which puts r lowest.
    result |= static_cast<uint32_t>(static_cast<uint8_t>(v + kRounding)) << (8 * c);
  }
  return result;
}

__m128i Gradient::EvaluateBlended(__m128 times) const {
  // The counts are public bytes that can hold more than eight; the limit keeps the passes inside
  // the key arrays.
  const int colors = std::min<int>(colorKeyCount, kMaxKeys);
  const int alphas = std::min<int>(alphaKeyCount, kMaxKeys);
  const __m128i colorPass = BlendedPass(*this, colorTimes, colors, times);
  if (alphas <= 1) return colorPass;  // no alpha keys to pass over
  return CombinePasses(colorPass, BlendedPass(*this, alphaTimes, alphas, times));
}

__m128i Gradient::EvaluateStepped(__m128 times) const {
  const int colors = std::min<int>(colorKeyCount, kMaxKeys);
  const int alphas = std::min<int>(alphaKeyCount, kMaxKeys);
  const __m128i colorPass = SteppedPass(*this, colorTimes, colors, times);
  if (alphas <= 1) return colorPass;  // no alpha keys to pass over
  return CombinePasses(colorPass, SteppedPass(*this, alphaTimes, alphas, times));
}

__m128i BlendPackedColors4(PackedColor a, PackedColor b, __m128i weights) { return BlendLanes(a, b, weights); }

void Gradient::BuildSampledTable(SampledGradient& out) const {
  float times[2 * kMaxKeys + 1];
  int count = 0;
  for (int i = 0; i < colorKeyCount && i < kMaxKeys; ++i) times[count++] = colorTimes[i] * kKeyTimeScale;
  for (int i = 0; i < alphaKeyCount && i < kMaxKeys; ++i) times[count++] = alphaTimes[i] / kAlphaTimeDivisor;
  // A time equal to an earlier one is replaced by the last of the list, which shrinks by one.
  for (int i = 1; i < count; ++i) {
    for (int j = 0; j < i; ++j) {
      if (times[i] == times[j]) {
        // The index steps back so that the value moved in from the end is compared as well. This
        // disturbs the order, which is why sorting comes afterwards.
        times[i--] = times[--count];
        break;
      }
    }
  }
  // Keys at 0 and 65535 are sampled at about -0.000015 and 0.999985; for the negative time
  // Evaluate returns the first key.
  if (mode == kGradientFixed) {
    // Sample just before each key so the table holds the value up to the change.
    for (int i = 0; i < count; ++i) times[i] -= kKeyTimeScale;
  }
  for (int i = 1; i < count; ++i) {
    float t = times[i];
    int j = i;
    for (; j > 0 && times[j - 1] > t; --j) times[j] = times[j - 1];
    times[j] = t;
  }
  // Sixteen distinct times leave no room for the end time, so it replaces the latest one. With
  // fewer it is appended, and padding to a multiple of four cannot pass 16. A new gradient gives
  // times 0, 1, 1, 1 and reciprocal steps 0, 1, 0, 0.
  if (count >= 16) {
    count = 16;
    times[15] = kSampledEndTime;
  } else {
    times[count++] = kSampledEndTime;
  }
  while (count % 4 != 0) times[count++] = kSampledEndTime;
  // Clearing first matters for reciprocalSteps[0], which the last loop never writes, and for the
  // entries beyond count.
  std::memset(&out, 0, sizeof out);
  for (int i = 0; i < count; ++i) {
    out.times[i] = times[i];
    PackedColor color = Evaluate(times[i]);
    std::memcpy(out.colors[i], &color, 4);
  }
  out.timeCount = count;
  for (int m = 1; m < count; ++m) {
    float step = times[m] - times[m - 1];
    out.reciprocalSteps[m] = step != 0.0f ? kReciprocalNumerator / step : 0.0f;  // padding repeats the end
  }
}

uint16_t FloatToUnorm16(float x) { return static_cast<uint16_t>(Clamp01(x) * kUnorm16Scale + kRounding); }

bool ParseColorText(const char* text, PackedColor& out) {
  out = 0xFFFFFFFFu;
  if (text == nullptr) return false;
  if (text[0] != '#') {
    for (const NamedColor& named : kNamedColors) {
      if (EqualIgnoringCase(text, named.name)) {
        out = named.color;
        return true;
      }
    }
    return false;
  }
  size_t length = std::strlen(text);
  // Must come before the digit loop: digits has eight places, enough for the longest form after
  // its '#'.
  if (length > 9) return false;
  int digits[8];
  for (size_t i = 1; i < length; ++i) {
    digits[i - 1] = HexDigit(text[i]);
    if (digits[i - 1] < 0) return false;
  }
  // Alpha keeps 0xFF when the text has only three channels.
  uint8_t bytes[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  size_t channels;
  // Lengths include the '#'. A short digit f gives 15 * 17 = 255, the same as ff in the long form.
  if (length == 4 || length == 5) {
    channels = length - 1;
    for (size_t c = 0; c < channels; ++c) bytes[c] = static_cast<uint8_t>(digits[c] * 17);  // each digit doubled
  } else if (length == 7 || length == 9) {
    channels = (length - 1) / 2;
    for (size_t c = 0; c < channels; ++c) bytes[c] = static_cast<uint8_t>(digits[2 * c] * 16 + digits[2 * c + 1]);
  } else {
    return false;
  }
  out = Rgba(bytes[0], bytes[1], bytes[2], bytes[3]);
  return true;
}

uint32_t ScaleColorChannel(uint32_t color, uint32_t factor, uint32_t mask, uint32_t shift) {
  uint64_t c = (color & mask) >> shift;
  // The product is formed in 64 bits because two 32-bit values can overflow 32. A channel of 200
  // with factor 255 gives 100; with factor 1020 it gives 400, which is then limited to 255.
  c = uint64_t{factor} * c / 510;
  if (c > 255) c = 255;
  return static_cast<uint32_t>(c << shift);
}

void SetColorSpaceSettingSource(ColorSpaceSource source) { gColorSpaceSource = source; }
int GetColorSpaceSetting() { return gColorSpaceSource != nullptr ? gColorSpaceSource() : -1; }

void BuildHalfFloatTables() {}  // constant tables: nothing left to build

const uint16_t* GetHalfFloatBaseTable() { return kHalfTables.base; }
const uint8_t* GetHalfFloatShiftTable() { return kHalfTables.shift; }

uint16_t FloatToHalf(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  uint32_t exponent = (bits >> 23) & 0xFF;
  uint32_t mantissa = bits & 0x7FFFFF;
  uint16_t sign = static_cast<uint16_t>((bits >> 16) & 0x8000);
  // For 1.5 the exponent field is 127 and the mantissa 0x400000: 0x3C00 + 0x200 = 0x3E00. Dropped
  // mantissa bits are not rounded, so results move towards zero.
  return static_cast<uint16_t>(sign | (kHalfTables.base[exponent] + (mantissa >> kHalfTables.shift[exponent])));
}

float HalfToFloat(uint16_t bits) {
  const uint32_t sign = static_cast<uint32_t>(bits & 0x8000) << 16;
  uint32_t exponent = (bits >> 10) & 0x1F;
  uint32_t mantissa = bits & 0x3FF;
  uint32_t result;
  if (exponent == 0x1F) {
    result = sign | 0x7F800000u | (mantissa << 13);  // infinity or NaN, payload kept
  } else if (exponent != 0) {
    // 112 is the difference of the exponent biases, 127 - 15: the half 0x3C00 has exponent 15 and
    // becomes 127, which is 1.0.
    result = sign | ((exponent + 112) << 23) | (mantissa << 13);
  } else if (mantissa == 0) {
    result = sign;
  } else {
    // Subnormal half: normalise the mantissa into a normal float.
    exponent = 113;
    // Ends because the mantissa is not zero here. Each shift doubles the mantissa, so the exponent
    // drops by one to keep the value: the half 0x0001 takes ten shifts and ends at exponent 103,
    // which is 2^-24.
    while ((mantissa & 0x400) == 0) {
      mantissa <<= 1;
      --exponent;
    }
    result = sign | (exponent << 23) | ((mantissa & 0x3FF) << 13);
  }
  float value;
  std::memcpy(&value, &result, 4);
  return value;
}
