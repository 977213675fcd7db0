/*
 * Brings gathered outputs up to date after override colours change, without reading the image
 * again, and supplies the default fills, the pair encoding and the image texel readers. For each
 * output element a quick update subtracts the share of the committed override colours and adds
 * that of the requested ones, then stores the entry in its own format. Once all elements are done
 * the requested colours become the committed ones and the override bit is cleared. This works only
 * on entries that already reflect the committed colours.
 */
#include "gi/data/gather/gather_quick_updates.h"

#include <cstddef>
#include <cstring>

#include "gi/data/gather/rgba8_codecs.h"
#include "gi/data/gi_data_constants.h"
#include "gi/runtime/kernels/texel_formats.h"

namespace {

const uint8_t* ImageTexelAt(const GiImageDesc& image, int32_t x, int32_t y) {
  // The pitch is in bytes and a texel has 4: with y = 2 and a pitch of 260 the row starts at texel
  // 130, and x = 3 then lies at byte 532. The product is widened first so that large images do not
  // overflow 32 bits.
  const std::ptrdiff_t row = std::ptrdiff_t(y) * image.rowPitch / 4;  // truncates toward zero
  return static_cast<const uint8_t*>(image.texels) + 4 * (row + x);
}

// The texel's channels in units of 1/255, red in lane 0 whichever byte holds it.
__m128 TexelChannels(const GiImageDesc& image, int32_t x, int32_t y) {
  int32_t word;
  std::memcpy(&word, ImageTexelAt(image, x, y), 4);
  const __m128i zero = _mm_setzero_si128();
  __m128i lanes = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(word), zero), zero);
  // Swaps lanes 0 and 2 and keeps green and alpha, for images that store blue in the first byte.
  if (image.redFirst != 1) lanes = _mm_shuffle_epi32(lanes, _MM_SHUFFLE(3, 0, 1, 2));
  return _mm_mul_ps(_mm_cvtepi32_ps(lanes), _mm_set1_ps(kGiUnitPerByte));
}

__m128 Load(const float v[4]) { return _mm_loadu_ps(v); }

// Steps 1 to 7 of both quick updates: decode and encode name the output's entry form.
template <typename Decode, typename Encode>
void UpdateOverrides(GiGatherInputRecord* records, const GiGatherObject* object,
                     Decode decode, Encode encode) {
  const GiGatherTableView table(static_cast<const uint8_t*>(object->slots[0].blob));
  // The references of all elements lie back to back, so this pointer runs on across elements.
  // Elements must be visited in order, and references without an override must still advance it.
  const uint8_t* reference = table.references;
  for (int32_t e = 0; e < table.elements; ++e) {
    const uint32_t n = GiGatherTableView::Half(table.referenceCounts + 2 * e);
    __m128 a = _mm_setzero_ps(), b = _mm_setzero_ps();
    uint16_t total = 0;
    for (uint32_t r = 0; r < n; ++r, reference += 4) {
      const uint32_t w = GiGatherTableView::Half(reference);
      const GiGatherInputRecord& record = records[GiGatherTableView::Half(reference + 2)];
      if (record.overrideOn != 0) {
        const __m128 weight = _mm_set1_ps(float(w));
        a = _mm_add_ps(a, _mm_mul_ps(weight, Load(record.colour)));
        b = _mm_add_ps(b, _mm_mul_ps(weight, Load(record.committedColour)));
      }
      // Inputs without an override count towards the total too, so an overridden input moves the
      // entry only by its share of the weight.
      total = uint16_t(total + w);
    }
    // A total of zero is replaced by 1 to avoid dividing by zero.
    const __m128 k = _mm_set1_ps(1.0f / float(total > 0 ? total : 1));
    const __m128 zero = _mm_setzero_ps();
    // Takes out the old colours, then the next line adds the new. With weights 1 (overridden) and
    // 3, a committed 0.8, a requested 0.4 and an entry of 0.5, this gives 0.5 - 0.2 + 0.1 = 0.4.
    // The difference may dip below zero in between; only the final sum is limited.
    __m128 v = _mm_sub_ps(decode(e), _mm_max_ps(_mm_mul_ps(k, b), zero));
    v = _mm_max_ps(_mm_add_ps(v, _mm_max_ps(_mm_mul_ps(k, a), zero)), zero);
    encode(e, v);
  }
  // Must follow the loop: several elements can refer to one input, and committing earlier would
  // make later ones subtract the new colour instead of the old.
  GiCommitOverrideColours(records, table.inputs);
}

}  // namespace

uint64_t GiEncodePairEntry(__m128 value) {
  // _mm_min_ps returns its second operand when either is NaN, so with this operand order a NaN
  // lane becomes the upper bound.
  const __m128 v = _mm_max_ps(_mm_min_ps(value, _mm_set1_ps(kGatherHalfUpper)), _mm_setzero_ps());
  GiTexelColor colour;
  _mm_storeu_ps(&colour.r, v);
  return PackHalf4(colour);
}

bool UpdateWordOutputOverrides(GiGatherInputState* state, const GiGatherObject* gatherObject,
                               GiIwOutputRecord* wordOutput) {
  uint8_t* entries = wordOutput->Entries();
  UpdateOverrides(
      state->WordRecords(), gatherObject, [&](int32_t e) { return GiDecodeRgba8Squared(entries + 4 * e); },
      [&](int32_t e, __m128 v) { GiEncodeRgba8Sqrt(v, entries + 4 * e); });
  // Only the override bit is cleared; a pending full gather stays recorded.
  state->wordDirty &= ~kNeedsOverrideUpdate;
  return true;
}

bool UpdatePairOutputOverrides(GiGatherInputState* state, const GiGatherObject* gatherObject,
                               GiIwOutputRecord* pairOutput) {
  uint8_t* entries = pairOutput->Entries();
  // The entries are decoded from and encoded to four half floats of 8 bytes in all; the blending
  // is the same as for the word output.
  UpdateOverrides(
      state->PairRecords(), gatherObject,
      [&](int32_t e) {
        uint64_t halves;
        std::memcpy(&halves, entries + 8 * e, 8);
        return GiHalvesToFloats(halves);
      },
      [&](int32_t e, __m128 v) {
        const uint64_t halves = GiEncodePairEntry(v);
        std::memcpy(entries + 8 * e, &halves, 8);
      });
  state->pairDirty &= ~kNeedsOverrideUpdate;
  return true;
}

void FillWordOutputDefault(GiIwOutputRecord* record) {
  uint8_t zero[4];
  // The zero colour is encoded once and copied to each entry; a count of zero or less writes
  // nothing.
  GiEncodeRgba8Sqrt(_mm_setzero_ps(), zero);
  for (int32_t e = 0; e < record->count; ++e) std::memcpy(record->Entries() + 4 * e, zero, 4);
}

void FillPairOutputDefault(GiIwOutputRecord* record) {
  const uint64_t zero = GiEncodePairEntry(_mm_setzero_ps());
  for (int32_t e = 0; e < record->count; ++e) std::memcpy(record->Entries() + 8 * e, &zero, 8);
}

__m128 ReadImageTexelSquared(const GiImageDesc& image, int32_t x, int32_t y) {
  const __m128 c = TexelChannels(image, x, y);
  // The mask has all bits set in the alpha lane, so colour is squared while alpha passes through:
  // a byte of 51 reads as 0.04 in red but 0.2 in alpha.
  const __m128 alphaLane = _mm_castsi128_ps(_mm_setr_epi32(0, 0, 0, -1));
  return _mm_or_ps(_mm_andnot_ps(alphaLane, _mm_mul_ps(c, c)), _mm_and_ps(alphaLane, c));
}

__m128 ReadImageTexelRgbm(const GiImageDesc& image, int32_t x, int32_t y) {
  alignas(16) float c[4];
  _mm_store_ps(c, TexelChannels(image, x, y));
  // Alpha serves as a shared multiplier: with alpha 0.4 and a scale of 5, m is 2 and a red of 0.2
  // becomes 0.4. The returned alpha is fixed at 1.
  const float m = c[3] * image.scale;
  return _mm_setr_ps(c[0] * m, c[1] * m, c[2] * m, 1.0f);
}
