/*
 * Builds GI data blobs and object headers in memory from short descriptions, in native or reversed
 * byte order. Each blob function computes the positions of its fields, puts them through a Writer
 * that grows a zeroed byte vector, and returns a GiBlob holding an aligned copy. The positions
 * mirror the walks of gi_blob_walk.h, so a layout change has to be made in both places. Values a
 * description leaves out come from the Writer's counter; only Put looks at the byte order, so both
 * orders of one description carry the same values. The header functions at the end store straight
 * into the caller's object.
 */
#include "gi/data/gi_blob_writer.h"

#include <cstring>
#include <new>

#include "gi/data/probes/gi_probe_directions.h"

namespace {

// Rounds an offset from the blob start, whereas the walks round absolute addresses. The two agree
// because a GiBlob's data starts at a multiple of 16 and no multiple used here exceeds 16. Up(35,
// 16) is 48 and Up(48, 16) stays 48.
uint64_t Up(uint64_t value, uint64_t multiple) { return (value + multiple - 1) / multiple * multiple; }

// Writes fields at byte positions, growing the block with zeros; foreign reverses every field.
class Writer {
 public:
  explicit Writer(bool foreign) : foreign(foreign) {}
  // Takes the low width bytes of value, lowest first, or highest first when foreign: 0x01020304
  // with width 4 gives 04 03 02 01 natively and 01 02 03 04 when foreign. Higher bits are dropped
  // without notice, so counts must fit their field. A width of 1 gives the same byte in both
  // orders, which is why bytes the walks skip are written that way.
  void Put(uint64_t pos, uint64_t value, int width) {
    Reach(pos + width);
    for (int i = 0; i < width; ++i) {
      const int shift = 8 * (foreign ? width - 1 - i : i);
      bytes[pos + i] = uint8_t(value >> shift);
    }
  }
  void U8(uint64_t pos, uint32_t v) { Put(pos, v, 1); }
  void U16(uint64_t pos, uint32_t v) { Put(pos, v, 2); }
  void U32(uint64_t pos, uint32_t v) { Put(pos, v, 4); }
  void F32(uint64_t pos, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    Put(pos, v, 4);
  }
  // A key is two 64-bit little-endian halves.
  void Key(uint64_t pos, const GiHashKey& key) {
    // A foreign key has the bytes of each half reversed but the halves stay in place, matching the
    // walks, which treat a key as two 8-byte fields.
    Put(pos, key.Half(0), 8);
    Put(pos + 8, key.Half(1), 8);
  }
  // The multiplication wraps modulo 2^32; the first call gives 0x9F5ABF18. Results depend on the
  // number of earlier calls, so moving or adding a pattern write changes every generated value
  // after it.
  uint32_t Next() { return counter++ * 2654435761u + 0x1234567u; }
  void Pattern(uint64_t pos, int width, uint64_t count) {
    for (uint64_t i = 0; i < count; ++i) Put(pos + width * i, Next(), width);
  }
  void PatternFloats(uint64_t pos, uint64_t count) {
    // Gives multiples of 0.25 from -512 to 511.75, all exact in a float. A draw of 0x9F5ABF18
    // leaves 3864 modulo 4096 and so becomes 454.
    for (uint64_t i = 0; i < count; ++i) F32(pos + 4 * i, float(Next() % 4096) * 0.25f - 512.0f);
  }
  void PatternKeys(uint64_t pos, uint64_t count) {
    for (uint64_t i = 0; i < count; ++i) Key(pos + 16 * i, NextKey());
  }
  GiHashKey NextKey() {
    GiHashKey key;
    for (uint8_t& b : key.bytes) b = uint8_t(Next() >> 24);
    return key;
  }
  // Only ever grows the block. The blob functions call it with their computed end so that trailing
  // padding and zero-length arrays still count towards the blob's size.
  void Reach(uint64_t end) {
    if (bytes.size() < end) bytes.resize(end, 0);
  }
  uint64_t End() const { return bytes.size(); }
  GiBlob Finish() { return GiBlob(bytes); }

 private:
  bool foreign;
  uint32_t counter = 1;
  std::vector<uint8_t> bytes;
};

// Writes all keys first and then one 32-bit value per key, 20 bytes a key in total. The key count
// rules: surplus values are ignored and missing ones are generated.
void WriteKeyTable(Writer& w, uint64_t at, const std::vector<GiHashKey>& keys, const std::vector<uint32_t>& values) {
  for (size_t i = 0; i < keys.size(); ++i) w.Key(at + 16 * i, keys[i]);
  const uint64_t valuesAt = at + 16 * keys.size();
  for (size_t i = 0; i < keys.size(); ++i) w.U32(valuesAt + 4 * i, i < values.size() ? values[i] : w.Next());
}

template <typename T>
T At(const std::vector<T>& values, uint64_t index) {
  return index < values.size() ? values[index] : T{};
}

// The arrays of a kind-24 group at their places: weights at x, texel indices at p, counts and
// change weights after them, visibility rows (low nibble first) and direction rows from start,
// output indices at q. Missing values are 0.
void WriteProbeGroupSamples(Writer& w, const GiShElementDescription& el, uint64_t x, uint64_t p, uint64_t start,
                            uint64_t q) {
  const GiProbeGroupSamples& s = *el.samples;
  // Visibility takes one nibble per sample, so a row is b / 2 bytes rounded up: b = 5 gives 3
  // bytes.
  const uint64_t a = el.a, b = el.b, c = el.c, row = (b + 1) / 2;
  for (uint64_t i = 0; i < b; ++i) w.U16(x + 2 * i, At(s.weights, i));
  for (uint64_t i = 0; i < b; ++i) w.U32(p + 4 * i, At(s.texelIndices, i));
  for (uint64_t i = 0; i < c; ++i) w.U16(p + 4 * b + 2 * i, At(s.sampleCounts, i));
  for (uint64_t i = 0; i < c; ++i) w.U16(p + 4 * b + 2 * c + 2 * i, At(s.changeWeights, i));
  for (uint64_t probe = 0; probe < a; ++probe) {
    for (uint64_t i = 0; i < row; ++i) {
      const uint32_t low = At(s.visibility, probe * b + 2 * i) & 15u;
      // With an odd b the last byte of a row has no second sample; its high nibble is 0 instead of
      // the first sample of the next probe.
      const uint32_t high = 2 * i + 1 < b ? At(s.visibility, probe * b + 2 * i + 1) & 15u : 0u;
      w.U8(start + probe * row + i, low | high << 4);
    }
    for (uint64_t i = 0; i < b; ++i) {
      const uint64_t k = probe * b + i;
      // Direction vectors, three components per sample, take precedence over ready direction
      // indices as soon as there is a single component.
      const uint8_t direction =
          s.directionVectors.empty()
              ? At(s.directions, k)
              : GiNearestProbeDirection(At(s.directionVectors, 3 * k), At(s.directionVectors, 3 * k + 1),
                                        At(s.directionVectors, 3 * k + 2));
      // The direction bytes start after the visibility rows of all probes, so the two together
      // fill a * (row + b) bytes, the size WriteShBlob reserves between start and q.
      w.U8(start + a * row + k, direction);
    }
  }
  for (uint64_t i = 0; i < a; ++i) w.U32(q + 4 * i, At(s.outputIndices, i));
}

}  // namespace

GiBlob::GiBlob(const std::vector<uint8_t>& bytes) : size(int32_t(bytes.size())) {
  if (bytes.empty()) return;
  // The alignment of 16 is what lets offsets rounded by Up match the address rounding of the
  // walks.
  data = static_cast<uint8_t*>(::operator new(bytes.size(), std::align_val_t{16}));
  std::memcpy(data, bytes.data(), bytes.size());
}

GiBlob::GiBlob(const GiBlob& other) : GiBlob(std::vector<uint8_t>(other.data, other.data + other.size)) {}

GiBlob& GiBlob::operator=(GiBlob&& other) noexcept {
  if (this != &other) {
    this->~GiBlob();
    // The source ends up with no data and size 0, so its destructor frees nothing.
    data = std::exchange(other.data, nullptr);
    size = std::exchange(other.size, 0);
  }
  return *this;
}

GiBlob::~GiBlob() {
  // Memory from the aligned operator new has to be released with the same alignment.
  if (data != nullptr) ::operator delete(data, std::align_val_t{16});
  data = nullptr;
}

// Writes the header and key tables first, then each cluster's body behind them, with cursor
// marking the end of what is placed so far. The cluster records at 32 are filled in along with
// their bodies, since each holds the offset of its body.
GiBlob WriteClusterBlob(uint16_t kind, const GiClusterBlobDescription& d, bool foreign) {
  Writer w(foreign);
  const bool sc = kind == kGiDataKindSc;
  const uint64_t n = d.clusters.size(), m = d.keys.size();
  w.U32(0, sc ? kGiTagQxsc : kGiTagQxsg);
  w.U32(4, sc ? kGiDataVersionSc : kGiDataVersionSg);
  w.U32(8, uint32_t(n));
  w.U32(12, uint32_t(m));
  if (sc) {
    w.Pattern(16, 4, 1);
    w.Pattern(20, 1, 12);
  } else {
    w.U16(16, d.width);
    w.U16(18, d.height);
    w.Pattern(20, 2, 2);
    w.U32(24, d.entryCount);
    w.Pattern(28, 4, 1);
  }
  const uint64_t keys = 32 + 32 * n;
  WriteKeyTable(w, keys, d.keys, d.values);
  uint64_t cursor = keys + 20 * m;
  if (sc) {
    // The second value table starts after room for m rounded up to four values: with m = 5 the
    // first table uses 20 bytes but the second begins 32 bytes after it.
    const uint64_t second = keys + 16 * m + 4 * Up(m, 4);
    for (uint64_t i = 0; i < m; ++i) w.U32(second + 4 * i, i < d.secondValues.size() ? d.secondValues[i] : w.Next());
    cursor = second + 4 * m;
  }
  for (uint64_t i = 0; i < n; ++i) {
    const GiClusterDescription& c = d.clusters[i];
    const uint64_t e = 32 + 32 * i;
    // With one kind-1 cluster and one key, the record is at 32, the key at 64 and its value at 80;
    // cursor is then 84 and the body starts at 96.
    const uint64_t x = Up(cursor, 16);
    w.U16(e, c.a);
    w.U16(e + 2, c.b);
    w.Pattern(e + 4, 1, 4);
    w.U16(e + 8, c.c);
    w.U8(e + 10, c.shift);
    w.Pattern(e + 11, 1, 1);
    w.U16(e + 12, c.d);
    w.Pattern(e + 14, 1, 2);
    // The offset counts from the cluster's own record, not from the blob start: a body at 96 for
    // the record at 32 is stored as 64.
    w.U32(e + 16, uint32_t(x - e));
    w.Pattern(e + 20, 1, 12);
    w.Pattern(x, 2, c.c);
    const uint64_t p1 = Up(x + 2 * c.c, 4);
    w.Pattern(p1, 4, c.c);
    w.Pattern(p1 + 4 * c.c, 2, 2 * c.d);
    const uint64_t p2 = Up(p1 + 4 * c.c + 4 * c.d, 16);
    // The shift is guarded as in ShiftedProduct, so 32 or more gives 0 for the first term. With a
    // = 4, b = 2, c = 3 and shift 1 the size is 6 + 6 = 12 bytes. The products are taken in 64
    // bits so they don't overflow.
    const uint64_t bytes = (c.shift >= 32 ? 0 : (uint64_t(c.a) * c.c) >> c.shift) + uint64_t(c.b) * c.c;
    w.Pattern(p2, 1, bytes);
    const uint64_t p3 = Up(p2 + bytes, 4);
    w.Pattern(p3, 2, 2 * c.a);
    cursor = p3 + 4 * c.a;
    w.Reach(cursor);
  }
  return w.Finish();
}

// Writes both element forms. They share the header start, the 16-byte record size and the key
// table, but differ in key count width, record fields and body layout.
GiBlob WriteShBlob(uint16_t kind, const GiShBlobDescription& d, bool foreign) {
  Writer w(foreign);
  const bool second = kind == kGiDataKindShSecond;
  const uint64_t n = d.elements.size(), m = d.keys.size();
  w.U32(0, kGiTagQxsh);
  w.U32(4, kGiDataVersionSh);
  w.U32(8, uint32_t(n));
  if (second) {
    w.U32(12, uint32_t(m));
  } else {
    // This form has only 16 bits for the key count, so at most 65535 keys can be described.
    w.U16(12, uint32_t(m));
    w.Pattern(14, 1, 2);
  }
  WriteKeyTable(w, 16 + 16 * n, d.keys, d.values);
  // Kind 5 pads the values to 16 bytes and keeps one 32-bit source slot per key after them.
  uint64_t cursor = second ? 16 + 16 * n + 20 * m : 16 + 16 * n + 16 * m + Up(4 * m, 16) + 4 * m;
  // Keeps the zeroed source slots in the blob even when no element follows them. For three keys
  // the values take 12 bytes, padded to 16, and the slots another 12.
  w.Reach(cursor);
  for (uint64_t i = 0; i < n; ++i) {
    const GiShElementDescription& el = d.elements[i];
    const uint64_t e = 16 + 16 * i;
    const uint64_t x = Up(cursor, 16);
    if (second) {
      w.U16(e, el.a);
      w.U16(e + 2, el.b);
      w.U16(e + 4, el.c);
      w.Pattern(e + 6, 1, 2);
      w.U32(e + 8, uint32_t(x - e));
      w.Pattern(e + 12, 1, 4);
      const uint64_t p = Up(x + 2 * el.b, 4);
      const uint64_t start = p + 4 * el.b + 4 * el.c, bytes = uint64_t(el.a) * (el.b + (el.b + 1) / 2);
      // With x = 64, a = 2, b = 3 and c = 2, p is 72, start is 92, the rows take 10 bytes up to
      // 102, and the output indices begin at 104.
      const uint64_t q = Up(start + bytes, 4);
      if (el.samples != nullptr) {
        WriteProbeGroupSamples(w, el, x, p, start, q);
      } else {
        w.Pattern(x, 2, el.b);
        w.Pattern(p, 4, el.b);
        w.Pattern(p + 4 * el.b, 2, 2 * el.c);
        w.Pattern(start, 1, bytes);
        w.Pattern(q, 4, el.a);
      }
      cursor = q + 4 * el.a;
    } else {
      // Both counts are stored in one byte each, so the body is sized with the same truncated
      // values; otherwise a reader would compute other positions than the ones written.
      const uint32_t b = el.b & 0xFF, c = el.c & 0xFF;
      w.U16(e, el.a);
      w.U8(e + 2, b);
      w.U8(e + 3, c);
      w.U16(e + 4, el.d);
      // 0xFFFF marks an element without data, for which the walk skips the body. The mask keeps a
      // generated value from ever being that mark.
      w.U16(e + 6, el.noData ? 0xFFFF : w.Next() & 0x7FFF);
      w.PatternFloats(e + 8, 1);
      w.U32(e + 12, el.noData ? 0 : uint32_t(x - e));
      // Such an element takes no space: cursor stays put and the next element with data uses the
      // same place.
      if (el.noData) continue;
      w.Pattern(x, 1, uint64_t(el.a) * b);
      const uint64_t p = Up(x + uint64_t(el.a) * b, 16);
      w.Pattern(p, 2, b);
      // The b 16-bit values are padded to an even count so that the 32-bit values after them stay
      // aligned: b = 3 moves q by 8 bytes.
      const uint64_t q = p + 2 * Up(b, 2);
      w.Pattern(q, 4, c);
      const uint64_t indices = q + 4 * c, counts = indices + 4ull * el.a;
      for (uint64_t j = 0; j < el.a; ++j) w.U32(indices + 4 * j, j < el.elements.size() ? el.elements[j] : w.Next());
      for (uint64_t j = 0; j < el.d; ++j) {
        w.U16(counts + 2 * j, j < el.sourceEntries.size() ? el.sourceEntries[j] : w.Next());
      }
      cursor = q + 4 * (c + el.a) + 2 * el.d;
    }
    w.Reach(cursor);
  }
  return w.Finish();
}

GiBlob WriteIwBlob(const GiIwBlobDescription& d, bool foreign) {
  Writer w(foreign);
  const uint64_t q = d.outputCount;
  // The walk finds the end of the group bounds from the bits offset, so the bits must follow the
  // bounds directly. The bits take 16 bytes for every started 32 outputs: 33 outputs need 32
  // bytes.
  const uint64_t bounds = 80, bits = bounds + 16 * d.groupBoundCount;
  const uint64_t index = bits + 16 * ((q + 31) / 32), groups = index + 4 * (q + 1), points = groups + 32;
  w.PatternFloats(0, 8);
  w.U32(32, kGiTagQxiw);
  w.U32(36, d.pointCount);
  w.U32(40, d.outputCount);
  w.Pattern(44, 4, 1);
  w.U32(48, uint32_t(points));
  w.U32(52, uint32_t(bounds));
  w.Pattern(56, 4, 1);
  w.U32(60, uint32_t(bits));
  w.U32(64, uint32_t(index));
  w.U32(68, uint32_t(groups));
  w.Pattern(72, 4, 1);
  for (uint64_t g = 0; g < d.groupBoundCount; ++g) {
    w.PatternFloats(bounds + 16 * g, 3);
    w.Pattern(bounds + 16 * g + 12, 1, 4);
  }
  w.Pattern(bits, 4, 4 * ((q + 31) / 32));
  w.Pattern(index, 4, q + 1);
  w.Pattern(groups, 4, 4);
  w.Pattern(groups + 16, 1, 16);
  w.Pattern(points, 1, 4 * uint64_t(d.pointCount));
  w.Reach(points + 4 * uint64_t(d.pointCount));
  return w.Finish();
}

GiBlob WriteIwLayout(const GiIwLayoutDescription& d, bool foreign) {
  Writer w(foreign);
  w.U32(0, kGiIwLayoutMagic);
  w.U32(4, kGiDataVersionIwLayout);
  w.U32(8, uint32_t(d.entries));
  w.U32(12, uint32_t(d.m1));
  w.U32(16, uint32_t(d.m2));
  w.U32(20, uint32_t(d.triples));
  for (int32_t i = 0; i < d.entries; ++i) {
    const uint64_t e = 24 + 40 * uint64_t(i);
    w.PatternKeys(e, 1);
    w.Pattern(e + 16, 4, 5);
    w.Pattern(e + 36, 1, 4);
  }
  const uint64_t words = 24 + 40 * uint64_t(d.entries);
  // The m1 and m2 words form one run, with the float triples straight after it.
  w.Pattern(words, 4, uint64_t(d.m1) + d.m2);
  w.PatternFloats(words + 4 * (uint64_t(d.m1) + d.m2), 3 * uint64_t(d.triples));
  w.Reach(words + 4 * (uint64_t(d.m1) + d.m2 + 3 * uint64_t(d.triples)));
  return w.Finish();
}

GiBlob WriteGatherTable(const GiGatherTableDescription& d, bool foreign) {
  Writer w(foreign);
  const uint64_t m = d.inputKeys.size(), outputs = d.references.size(), samples = d.samples.size();
  // The references lie in one flat list whose total length is needed before the positions and
  // weights behind it can be placed.
  uint64_t total = 0;
  for (const auto& refs : d.references) total += refs.size();
  // The 2-byte counts can end off a 4-byte boundary: two inputs and three outputs put the counts
  // at 56 to 62 and the references at 64.
  const uint64_t keys = 40, counts = keys + 8 * m, refs = Up(counts + 2 * outputs, 4);
  const uint64_t positions = refs + 4 * total, weights = positions + 4 * samples;
  w.U32(0, d.firstWord);
  w.U32(4, uint32_t(m));
  w.U32(8, uint32_t(outputs));
  w.U32(12, uint32_t(samples));
  w.U32(16, uint32_t(keys));
  w.U32(20, uint32_t(counts));
  w.U32(24, uint32_t(refs));
  w.U32(28, uint32_t(positions));
  w.U32(32, uint32_t(weights));
  for (uint64_t i = 0; i < m; ++i) w.Put(keys + 8 * i, d.inputKeys[i], 8);
  uint64_t at = refs;
  for (uint64_t o = 0; o < outputs; ++o) {
    // References carry no index of their own; a reader finds an output's first one by adding up
    // the counts before it, so counts and references must be written in the same output order.
    w.U16(counts + 2 * o, uint32_t(d.references[o].size()));
    for (const auto& [weight, input] : d.references[o]) {
      w.U16(at, weight);
      w.U16(at + 2, input);
      at += 4;
    }
  }
  for (uint64_t s = 0; s < samples; ++s) {
    w.U16(positions + 4 * s, d.samples[s].x);
    w.U16(positions + 4 * s + 2, d.samples[s].y);
    w.U16(weights + 2 * s, d.samples[s].weight);
  }
  w.Reach(weights + 2 * samples);
  return w.Finish();
}

GiBlob WriteKeyTables(const GiKeyTablesDescription& d, bool foreign) {
  Writer w(foreign);
  // Each size must equal what the matching case below writes, since it alone moves the position
  // on: 24 is a 16-byte key, a word, a 16-bit value and two single bytes.
  constexpr uint64_t kEntryBytes[4] = {24, 8, 32, 24};
  uint64_t at = 40;
  w.Pattern(0, 4, 1);
  w.U32(36, d.matchBound);
  for (int t = 0; t < 4; ++t) {
    w.U32(4 + 8 * t, uint32_t(d.counts[t]));
    // Tables follow each other without gaps, and an empty one gets the offset where the next
    // begins. Counts of 1, 2, 0 and 1 give the offsets 40, 64, 80 and 80.
    w.U32(8 + 8 * t, uint32_t(at));
    for (int32_t i = 0; i < d.counts[t]; ++i, at += kEntryBytes[t]) {
      switch (t) {
        case 0: w.PatternKeys(at, 1); w.Pattern(at + 16, 4, 1); w.Pattern(at + 20, 2, 1); w.Pattern(at + 22, 1, 2); break;
        case 1: w.Pattern(at, 4, 2); break;
        case 2: w.PatternKeys(at, 1); w.Pattern(at + 16, 4, 3); w.Pattern(at + 28, 2, 1); w.Pattern(at + 30, 1, 2); break;
        default: w.PatternKeys(at, 1); w.Pattern(at + 16, 4, 1); w.Pattern(at + 20, 1, 4); break;
      }
    }
  }
  w.Reach(at);
  return w.Finish();
}

GiBlob WriteQxsiBlob(const GiQxsiDescription& d, bool foreign) {
  Writer w(foreign);
  const uint64_t s = uint64_t(d.samples), c = uint64_t(d.uncovered), n = uint64_t(d.items);
  w.PatternFloats(0, 8);
  w.U32(32, kGiTagQxsi);
  w.Pattern(36, 4, 1);
  w.U32(40, d.edge);
  w.U32(44, uint32_t(d.items));
  w.U32(48, uint32_t(d.samples));
  w.U32(52, uint32_t(d.uncovered));
  w.U32(56, d.level2);
  w.U32(60, d.level3);
  for (int i = 0; i < 3; ++i) w.U32(64 + 4 * i, d.tableLengths[i]);
  w.Pattern(76, 1, 4);
  // An edge of 0 is stored as 0 in the header but replaced by 1 here, because the remainders below
  // would otherwise divide by zero.
  const uint32_t edge = d.edge != 0 ? d.edge : 1;
  for (uint64_t i = 0; i < s; ++i) {
    const uint64_t r = 80 + 16 * i;
    w.Pattern(r, 1, 8);
    w.Pattern(r + 8, 2, 2);
    w.U16(r + 12, w.Next() % edge);
    // The first coordinate stays below edge and the second below six times edge, for samples and
    // uncovered pairs alike.
    w.U16(r + 14, w.Next() % (6 * edge));
  }
  for (uint64_t i = 0; i < c; ++i) {
    w.U16(80 + 16 * s + 4 * i, w.Next() % edge);
    w.U16(80 + 16 * s + 4 * i + 2, w.Next() % (6 * edge));
  }
  // Room for the uncovered pairs is rounded up to four of them: five pairs reserve 32 bytes.
  const uint64_t k = 80 + 16 * s + 4 * Up(c, 4);
  w.PatternKeys(k, n);
  // One run of eight floats per record covers the items and then both levels, which is why t below
  // counts 48 bytes per item (key and floats) but 32 per level record.
  w.PatternFloats(k + 16 * n, 8 * (n + d.level2 + d.level3));
  const uint64_t t = k + 48 * n + 32 * uint64_t(d.level2) + 32 * uint64_t(d.level3);
  const uint64_t tables = uint64_t(d.tableLengths[0]) + d.tableLengths[1] + d.tableLengths[2];
  for (uint64_t i = 0; i < tables; ++i) w.U32(t + 4 * i, w.Next() & 0xFFFF);
  // Entries 0, 3, 6 and so on get all bits set; the others stay at or below 65535, so the two
  // cases can't be confused.
  for (uint64_t i = 0; i < s; ++i) w.U32(t + 4 * (tables + i), i % 3 == 0 ? 0xFFFFFFFFu : w.Next() & 0xFFFF);
  w.Reach(t + 4 * (tables + s));
  return w.Finish();
}

GiBlob WriteProbeGrid(const GiProbeGridDescription& d, bool foreign) {
  Writer w(foreign);
  // The grid is padded to a multiple of four floats: 10 values take 48 bytes and put the nodes at
  // 68.
  const uint64_t grid = uint64_t(d.w) * d.h, nodes = 20 + 4 * Up(grid, 4);
  w.Pattern(0, 4, 1);
  w.U32(4, kGiDataVersionSh);
  w.U16(8, d.nodes);
  w.U16(10, d.w);
  w.U32(12, d.h);
  w.U32(16, d.pairs);
  w.PatternFloats(20, grid);
  // Without nodes a single entry of eight words ends the blob, and no pairs are written whatever
  // count the header holds; the walk makes the same choice.
  if (d.nodes == 0) {
    w.Pattern(nodes, 4, 8);
    w.Reach(nodes + 32);
    return w.Finish();
  }
  for (uint64_t entry = 0; entry < 8 * uint64_t(d.nodes); ++entry) {
    w.Pattern(nodes + 36 * entry, 4, 8);
    // Mixes 0xFFFF with small numbers in both 16-bit fields, at different steps, so entries occur
    // with both, one or neither set to 0xFFFF.
    w.U16(nodes + 36 * entry + 32, entry % 3 == 0 ? 0xFFFF : uint32_t(entry % 5));
    w.U16(nodes + 36 * entry + 34, entry % 4 == 0 ? 0xFFFF : uint32_t(entry % 7));
  }
  const uint64_t pairs = nodes + 288 * uint64_t(d.nodes);
  w.Pattern(pairs, 4, 2 * uint64_t(d.pairs));
  w.Reach(pairs + 8 * uint64_t(d.pairs));
  return w.Finish();
}

GiBlob WriteProbeMatrix(const GiProbeMatrixDescription& d, bool foreign) {
  Writer w(foreign);
  // The b single bytes start after the values padded to a multiple of four: a = b = 3 gives 9
  // values, room for 12, and the bytes at 64.
  const uint64_t values = uint64_t(d.a) * d.b, valid = 16 + 4 * Up(values, 4);
  w.Pattern(0, 4, 2);
  w.U32(8, d.a);
  w.U32(12, d.b);
  w.PatternFloats(16, values);
  w.Pattern(valid, 1, d.b);
  w.Reach(valid + d.b);
  return w.Finish();
}

GiBlob WriteCountedBlob(uint16_t kind, uint32_t count, bool foreign) {
  Writer w(foreign);
  switch (kind) {
    case kGiDataKindProbeMasks:
      w.Pattern(0, 4, 2);
      w.U32(8, count);
      w.PatternFloats(12, 1);
      w.Pattern(16, 4, count);
      w.Pattern(16 + 4 * uint64_t(count), 1, count);
      // Each item takes five bytes: a word in the first array and a single byte in the second.
      w.Reach(16 + 5 * uint64_t(count));
      break;
    case kGiDataKindProbeNodes:
      w.Pattern(0, 4, 2);
      w.U32(8, count);
      for (uint64_t child = 0; child < 8 * uint64_t(count); ++child) {
        w.Pattern(12 + 12 * child, 4, 1);
        w.Pattern(12 + 12 * child + 4, 1, 8);
      }
      w.Reach(12 + 96 * uint64_t(count));
      break;
    default: {  // kinds 22 and 23
      // Any kind other than the two cases above and the point list is written with four floats per
      // vector.
      const uint64_t floats = kind == kGiDataKindPointList ? 8 : 4;
      w.U32(0, count);
      w.Pattern(4, 1, 12);
      w.PatternFloats(16, floats * count);
      w.Reach(16 + 4 * floats * count);
    }
  }
  return w.Finish();
}

GiBlob WriteRdBlob(const GiRdDescription& d, bool foreign) {
  Writer w(foreign);
  // All three arrays are padded, to eight values or two entries. With n = 3 and three entries,
  // first is 48, second is 80 and the groups start at 112.
  const uint64_t first = 32 + 2 * Up(d.n, 8), second = first + 8 * Up(d.entries, 2), groups = second + 8 * Up(d.n, 2);
  w.U32(0, kGiTagQxrd);
  w.U32(4, kGiDataVersionRd);
  w.U32(8, d.n);
  w.U32(12, d.groups);
  w.U32(16, d.entries);
  w.Pattern(20, 1, 12);
  w.Pattern(32, 2, d.n);
  for (uint64_t i = 0; i < d.entries; ++i) {
    w.Pattern(first + 8 * i, 2, 2);
    w.PatternFloats(first + 8 * i + 4, 1);
  }
  for (uint64_t i = 0; i < d.n; ++i) w.Pattern(second + 8 * i, 2, 2), w.Pattern(second + 8 * i + 4, 4, 1);
  w.Pattern(groups, 4, d.groups);
  w.Reach(groups + 4 * uint64_t(d.groups));
  return w.Finish();
}

namespace {

// Header fields of the objects, reversed in place when foreign.
template <typename T>
void Store(T* field, T value, bool foreign) {
  // Reverses through a byte array, so it serves any plain type of two or more bytes.
  if (foreign) {
    uint8_t b[sizeof(T)];
    std::memcpy(b, &value, sizeof b);
    for (size_t lo = 0, hi = sizeof b - 1; lo < hi; ++lo, --hi) std::swap(b[lo], b[hi]);
    std::memcpy(&value, b, sizeof b);
  }
  *field = value;
}

void StoreKey(GiHashKey* field, const GiHashKey& key, bool foreign) {
  *field = key;
  if (foreign)
    for (int half = 0; half < 2; ++half)
      for (int lo = 0, hi = 7; lo < hi; ++lo, --hi) std::swap(field->bytes[8 * half + lo], field->bytes[8 * half + hi]);
}

}  // namespace

void WriteGatherHeader(GiGatherObject* object, const GiHashKey& key, bool foreign) { StoreKey(&object->key, key, foreign); }
void WriteIwHeader(GiIwObject* object, const GiHashKey& key, bool foreign) { StoreKey(&object->key, key, foreign); }

void WriteSgHeader(GiSgObject* object, const GiHashKey& key, uint32_t width, uint32_t height, uint32_t entryCount,
                   bool foreign) {
  StoreKey(&object->key, key, foreign);
  Store(&object->width, width, foreign);
  Store(&object->height, height, foreign);
  Store(&object->words[0], 0x01020304u, foreign);
  Store(&object->words[1], 0x05060708u, foreign);
  Store(&object->entryCount, entryCount, foreign);
  Store(&object->word36, 2u, foreign);
  // These two words are stored natively whatever foreign says, unlike the fields above.
  object->unconverted[0] = 0x11223344u;
  object->unconverted[1] = 0x55667788u;
}

void WriteScHeader(GiScObject* object, const GiHashKey& key, int32_t a, int32_t b, bool foreign) {
  StoreKey(&object->key, key, foreign);
  Store(&object->a, a, foreign);
  Store(&object->b, b, foreign);
  std::memset(object->unread, 0, sizeof object->unread);
}

void WriteShHeader(GiShObject* object, const GiHashKey& key, const uint32_t (&words)[8], const uint16_t (&halves)[4],
                   const float (&vectors)[4][4], bool foreign) {
  StoreKey(&object->key, key, foreign);
  for (int i = 0; i < 8; ++i) Store(&object->words[i], words[i], foreign);
  for (int i = 0; i < 4; ++i) Store(&object->halves[i], halves[i], foreign);
  std::memset(object->unconverted, 0, sizeof object->unconverted);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      uint32_t bits;
      std::memcpy(&bits, &vectors[i][j], 4);
      // The vector is reversed as an integer and copied bytewise, because a reversed pattern may
      // form a NaN, whose bits can change when it is handled as a float.
      Store(&bits, bits, foreign);
      std::memcpy(&object->vectors[i][j], &bits, 4);
    }
}

GiBlob WriteSgRawArray(uint32_t width, uint32_t height, bool foreign) {
  Writer w(foreign);
  // The array has no header of its own, so its length must come from the width and height stored
  // in the object; if either is 0 the blob is empty.
  w.Pattern(0, 4, uint64_t(width) * height);
  return w.Finish();
}
