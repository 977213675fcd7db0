/*
 * Computes every output entry from scratch in one sequential pass over a gather table. Both entry
 * points run the same loop, Gather, and differ in the record array, texel reader and encoder they
 * hand it. The pass ends by committing the override colours, after which the entry point clears
 * the matching dirty word.
 */
#include "gi/data/gather/image_gather.h"

#include <emmintrin.h>

#include <cstring>

#include "gi/data/gather/gather_quick_updates.h"
#include "gi/data/gather/rgba8_codecs.h"

namespace {

template <typename Sampler, typename Encode>
void Gather(GiGatherInputRecord* records, const uint8_t* gatherTable, const GiImageDesc& image, int32_t shift,
            Sampler sample, Encode encode) {
  const GiGatherTableView table(gatherTable);
  // These three cursors run on across elements and are never reset, so an overridden input's
  // samples must still be stepped over.
  const uint8_t* reference = table.references;
  const uint8_t* position = table.positions;
  const uint8_t* weight = table.weights;
  for (int32_t e = 0; e < table.elements; ++e) {
    const uint32_t n = GiGatherTableView::Half(table.referenceCounts + 2 * e);
    __m128 imageSum = _mm_setzero_ps(), overrideSum = _mm_setzero_ps();
    int32_t total = 0;
    for (uint32_t r = 0; r < n; ++r, reference += 4) {
      const int32_t w = int32_t(GiGatherTableView::Half(reference));
      const GiGatherInputRecord& record = records[GiGatherTableView::Half(reference + 2)];
      const bool overridden = record.overrideOn != 0;
      // A reference of weight 0 owns no samples; the do loop would take one belonging to the next
      // reference. For w = 5 and sample weights 2, 3, 4 the loop stops after the second sample and
      // leaves the third.
      if (w > 0) {
        // The reference owns the samples until their weights reach its total; an overridden
        // input's samples are passed over unread.
        int32_t acc = 0;
        do {
          const uint32_t sw = GiGatherTableView::Half(weight);
          if (!overridden) {
            const int32_t x = int32_t(GiGatherTableView::Half(position)) >> shift;
            const int32_t y = int32_t(GiGatherTableView::Half(position + 2)) >> shift;
            imageSum = _mm_add_ps(imageSum, _mm_mul_ps(_mm_set1_ps(float(sw)), sample(image, x, y)));
          }
          acc += int32_t(sw);
          position += 4, weight += 2;
        } while (acc < w);
      }
      if (overridden) overrideSum = _mm_add_ps(overrideSum, _mm_mul_ps(_mm_set1_ps(float(w)), _mm_loadu_ps(record.colour)));
      total += w;
    }
    __m128 result = _mm_setzero_ps();
    // An element of total weight 0 stays zero instead of dividing by 0. Image weight 3 at 1.0 with
    // override weight 1 at 0.0 gives 3 x 1/4 = 0.75.
    if (total != 0) result = _mm_mul_ps(_mm_add_ps(overrideSum, imageSum), _mm_set1_ps(1.0f / float(total)));
    encode(e, result);
  }
  // The quick updates take committed contributions out of the entries, so the committed colours
  // must be the ones just summed.
  GiCommitOverrideColours(records, table.inputs);
}

}  // namespace

bool GatherWordOutputFromImage(GiGatherInputState* state, const uint8_t* gatherTable, const GiImageDesc& image,
                               int32_t shift, GiIwOutputRecord* wordOutput) {
  uint8_t* entries = wordOutput->Entries();
  Gather(state->WordRecords(), gatherTable, image, shift, ReadImageTexelSquared,
         [&](int32_t e, __m128 v) { GiEncodeRgba8Sqrt(v, entries + 4 * e); });
  state->wordDirty = 0;
  return true;
}

bool GatherPairOutputFromImage(GiGatherInputState* state, const uint8_t* gatherTable, const GiImageDesc& image,
                               int32_t shift, GiIwOutputRecord* pairOutput) {
  uint8_t* entries = pairOutput->Entries();
  Gather(state->PairRecords(), gatherTable, image, shift, ReadImageTexelRgbm, [&](int32_t e, __m128 v) {
    const uint64_t halves = GiEncodePairEntry(v);
    std::memcpy(entries + 8 * e, &halves, 8);
  });
  state->pairDirty = 0;
  return true;
}
