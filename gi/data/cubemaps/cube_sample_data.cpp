/*
 * Works out where each part of a QXSI blob lies from the counts in its 80-byte header, and holds
 * the whole blob to its rules before others walk it. GiCheckCubeSampleData runs first, with the
 * real byte count. The two per-item functions then lay the blob out again from its header and test
 * only the item index, so they depend on that check having passed.
 */
#include "gi/data/cubemaps/cube_sample_data.h"

#include <cstring>

#include "gi/data/gather/gather_layouts.h"
#include "gi/data/gi_data_objects.h"
#include "gi/data/gi_value_tests.h"
#include "gi/runtime/platform/gi_report.h"

namespace {

constexpr uint64_t kHeaderBytes = 80;
constexpr uint64_t kSampleBytes = 16;
constexpr uint64_t kRecordBytes = 32;
constexpr uint64_t kKeyBytes = 16;

uint32_t Word(const uint8_t* blob, uint64_t at) { return uint32_t(GiLoadI32(blob + at)); }
int32_t Entry(const uint8_t* blob, uint64_t table, uint64_t index) { return GiLoadI32(blob + table + 4 * index); }

bool Refuse(const char* what) {
  GiReport(kGiSeverityError, "GI cube map: the sample data %s", what);
  return false;
}

// Every entry of the first count entries of the table within [0, bound].
bool EntriesWithin(const uint8_t* blob, uint64_t table, uint64_t count, int64_t bound) {
  for (uint64_t i = 0; i < count; ++i) {
    const int32_t value = Entry(blob, table, i);
    // A value equal to the bound passes because entries are also range ends: with 5 entries in the
    // next level, the last range ends at 5.
    if (value < 0 || value > bound) return false;
  }
  return true;
}

// A column below the face size and a row of the stacked faces below six face sizes.
bool TexelInside(const uint8_t* at, uint32_t faceSize) {
  // The pair is two 16-bit words, column then row. At face size 64 the row may reach 383, the last
  // row of the sixth face.
  uint16_t u = 0, t = 0;
  std::memcpy(&u, at, 2);
  std::memcpy(&t, at + 2, 2);
  return u < faceSize && t < 6ull * faceSize;
}

}  // namespace

bool GiLayCubeSampleData(const uint8_t* blob, uint64_t bytes, GiCubeSampleLayout* layout) {
  if (blob == nullptr || bytes < kHeaderBytes) return false;
  GiCubeSampleLayout l;
  l.faceSize = Word(blob, 40);
  l.items = int32_t(Word(blob, 44));
  l.samples = Word(blob, 48);
  l.uncovered = Word(blob, 52);
  l.level2 = Word(blob, 56);
  l.level3 = Word(blob, 60);
  for (int k = 0; k < 3; ++k) l.tableLengths[k] = Word(blob, 64 + 4 * uint64_t(k));
  // A negative item count is laid out as zero items, while layout.items keeps the negative value
  // for the check to refuse.
  const uint64_t items = l.items > 0 ? uint64_t(l.items) : 0;
  // The uncovered list is padded to whole groups of four entries: 3 samples and 5 uncovered texels
  // put the keys at 80 + 48 + 32 = 160.
  l.keys = kHeaderBytes + kSampleBytes * l.samples + 4 * ((uint64_t(l.uncovered) + 3) / 4 * 4);
  // Each item takes 48 bytes here, 16 for its key and 32 more; the keys lie together at the front.
  l.level3Records = l.keys + 48 * items + kRecordBytes * l.level2;
  l.tables[0] = l.level3Records + kRecordBytes * l.level3;
  l.tables[1] = l.tables[0] + 4ull * l.tableLengths[0];
  l.tables[2] = l.tables[1] + 4ull * l.tableLengths[1];
  l.tables[3] = l.tables[2] + 4ull * l.tableLengths[2];
  l.end = l.tables[3] + 4ull * l.samples;
  *layout = l;
  return true;
}

bool GiCheckCubeSampleData(const uint8_t* blob, uint64_t bytes) {
  GiCubeSampleLayout l;
  if (!GiLayCubeSampleData(blob, bytes, &l)) return Refuse("is shorter than its header");
  if (Word(blob, 32) != kGiTagQxsi) return Refuse("does not carry its tag");
  if (l.faceSize == 0 || l.faceSize > kGiMostCubeFaceSize || !IsPowerOfTwo64(l.faceSize)) {
    return Refuse("has a face size that is not a power of two up to 1024");
  }
  // Counts that read as negative words are refused before they size anything.
  if (l.items < 0 || int32_t(l.uncovered) < 0 || int32_t(l.samples) < 0 || int32_t(l.level2) < 0 ||
      int32_t(l.level3) < 0) {
    return Refuse("has a negative count");
  }
  // This must pass before any table or sample is read, since all later reads lie below l.end.
  if (l.end > bytes) return Refuse("holds more than its blob");
  // One entry more than the level has, because entry i + 1 closes the range that entry i opens.
  if (l.tableLengths[0] < uint64_t(l.items) + 1 || l.tableLengths[1] < uint64_t(l.level2) + 1 ||
      l.tableLengths[2] < uint64_t(l.level3) + 1) {
    return Refuse("has a table shorter than what it bounds");
  }
  if (!EntriesWithin(blob, l.tables[0], uint64_t(l.items) + 1, l.level2) ||
      !EntriesWithin(blob, l.tables[1], uint64_t(l.level2) + 1, l.level3) ||
      !EntriesWithin(blob, l.tables[2], uint64_t(l.level3) + 1, l.samples)) {
    return Refuse("has a table range outside the level it names");
  }
  for (uint64_t s = 0; s < l.samples; ++s) {
    if (!TexelInside(blob + kHeaderBytes + kSampleBytes * s + 12, l.faceSize)) return Refuse("names a texel off its faces");
    if (Entry(blob, l.tables[3], s) < -1) return Refuse("has a table-4 entry below -1");
  }
  for (uint64_t c = 0; c < l.uncovered; ++c) {
    if (!TexelInside(blob + kHeaderBytes + kSampleBytes * l.samples + 4 * c, l.faceSize)) {
      return Refuse("names an uncovered texel off its faces");
    }
  }
  return true;
}

GiHashKey GiCubeSampleItemKey(const uint8_t* blob, int32_t item) {
  GiCubeSampleLayout l;
  GiHashKey key;
  // The header size stands in for the blob's length, as only the header is needed here. A bad
  // index returns the key as constructed.
  if (GiLayCubeSampleData(blob, kHeaderBytes, &l) && item >= 0 && item < l.items) {
    std::memcpy(key.bytes, blob + l.keys + kKeyBytes * uint64_t(item), kKeyBytes);
  }
  return key;
}

int32_t GiCubeSampleSeenThroughTexels(const uint8_t* blob, int32_t item) {
  GiCubeSampleLayout l;
  if (!GiLayCubeSampleData(blob, kHeaderBytes, &l) || item < 0 || item >= l.items) return 0;
  int32_t needed = 0;
  // The item's samples, by the same walk as the kernels'.
  for (int32_t e = Entry(blob, l.tables[0], uint64_t(item)); e < Entry(blob, l.tables[0], uint64_t(item) + 1); ++e) {
    for (int32_t g = Entry(blob, l.tables[1], uint64_t(e)); g < Entry(blob, l.tables[1], uint64_t(e) + 1); ++g) {
      for (int32_t s = Entry(blob, l.tables[2], uint64_t(g)); s < Entry(blob, l.tables[2], uint64_t(g) + 1); ++s) {
        const int32_t j = Entry(blob, l.tables[3], uint64_t(s));
        // An entry of -1 gives 0 and changes nothing; entries -1, 4 and 2 give 5, enough to hold
        // texel 4.
        if (j + 1 > needed) needed = j + 1;
      }
    }
  }
  return needed;
}
