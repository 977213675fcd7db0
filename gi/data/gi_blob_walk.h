// The layout of every blob kind the runtime converts, written once as a walk over its fields. A
// visitor receives each multi-byte field run (position, width, count), reads the counts and offsets
// the walk needs, and decides when header fields are visited (First: before the body, Last: after
// it), which is how one walk serves both the byte-order converters and the slot fit check.
//
// Visitor interface: bool Ok(); void Fields(uint64_t pos, int width, uint64_t count) (width 2, 4 or
// 8; 16-byte keys are two 8-byte fields); uint32_t Read8(pos), Read16(pos), Read32(pos); bool
// Covers(pos, bytes); uint64_t Up(pos, multiple), rounding the absolute address; First(f); Last(f).
// Positions are bytes from the blob start.
#pragma once
#include <cstdint>
#include <cstring>

#include "gi/data/gi_data_objects.h"

namespace gi_blob_walk {

// What a negative count reads as: more than any slot holds.
constexpr uint64_t kTooMany = 1ull << 40;

// The reading half of a visitor: bounded reads of a blob of size bytes, in the blob's order
// (reversed when swapRead), and rounding of absolute addresses. A read or range outside the blob
// ends the walk: Ok() turns false and stays so.
class BlobCursor {
 public:
  BlobCursor(const void* blob, uint64_t size, bool swapRead)
      : base(static_cast<const uint8_t*>(blob)), size(size), swapRead(swapRead) {}
  bool Ok() const { return inside; }
  bool Covers(uint64_t pos, uint64_t bytes) {
    if (inside && (pos > size || bytes > size - pos)) {
      inside = false;
      firstOutside = pos;
    }
    return inside;
  }
  uint32_t Read8(uint64_t pos) { return Covers(pos, 1) ? base[pos] : 0; }
  uint32_t Read16(uint64_t pos) {
    uint16_t v = 0;
    if (Covers(pos, 2)) std::memcpy(&v, base + pos, 2);
    return swapRead ? __builtin_bswap16(v) : v;
  }
  uint32_t Read32(uint64_t pos) {
    uint32_t v = 0;
    if (Covers(pos, 4)) std::memcpy(&v, base + pos, 4);
    return swapRead ? __builtin_bswap32(v) : v;
  }
  uint64_t Up(uint64_t pos, uint64_t multiple) const {
    const uint64_t address = reinterpret_cast<uintptr_t>(base) + pos;
    return pos + ((multiple - address % multiple) % multiple);
  }
  uint64_t FirstOutside() const { return firstOutside; }

 private:
  const uint8_t* base;
  uint64_t size;
  bool swapRead;
  bool inside = true;
  uint64_t firstOutside = 0;
};

// A signed 32-bit count or offset of the header.
template <typename V>
uint64_t Count(V& v, uint64_t pos) {
  const uint32_t word = v.Read32(pos);
  return int32_t(word) < 0 ? kTooMany : word;
}

// (A x C) >> S with a shift of 32 or more giving 0.
inline uint64_t ShiftedProduct(uint64_t a, uint64_t c, uint32_t shift) { return shift >= 32 ? 0 : (a * c) >> shift; }

// The cluster descriptors of kinds 1 and 10 at 32, then the key table; kind 10 has a second value
// table after room for up4(m) values.
template <typename V>
void WalkClusters(V& v, bool secondValues) {
  const uint64_t n = Count(v, 8);
  const uint64_t m = Count(v, 12);
  if (!v.Covers(32, 32 * n)) return;
  for (uint64_t i = 0; i < n && v.Ok(); ++i) {
    const uint64_t e = 32 + 32 * i;
    const auto own = [&] {
      v.Fields(e, 2, 2);
      v.Fields(e + 8, 2, 1);
      v.Fields(e + 12, 2, 1);
      v.Fields(e + 16, 4, 1);
    };
    v.First(own);
    const uint64_t a = v.Read16(e), b = v.Read16(e + 2), c = v.Read16(e + 8), d = v.Read16(e + 12);
    const uint32_t s = v.Read8(e + 10);
    const uint64_t x = e + v.Read32(e + 16);
    const uint64_t p0 = v.Up(x, 2);
    v.Fields(p0, 2, c);
    const uint64_t p1 = v.Up(p0 + 2 * c, 4);
    v.Fields(p1, 4, c);
    v.Fields(p1 + 4 * c, 2, 2 * d);
    const uint64_t p2 = v.Up(p1 + 4 * c + 4 * d, 16);
    const uint64_t bytes = ShiftedProduct(a, c, s) + b * c;
    if (!v.Covers(p2, bytes)) return;
    const uint64_t p3 = v.Up(p2 + bytes, 4);
    v.Fields(p3, 2, 2 * a);
    v.Last(own);
  }
  const uint64_t keys = 32 + 32 * n;
  v.Fields(keys, 8, 2 * m);
  v.Fields(keys + 16 * m, 4, m);
  if (secondValues) v.Fields(keys + 16 * m + 4 * ((m + 3) & ~3ull), 4, m);
}

template <typename V>
void WalkKind1(V& v) {
  const auto header = [&] {
    v.Fields(0, 4, 4);
    v.Fields(16, 2, 4);
    v.Fields(24, 4, 2);
  };
  v.First(header);
  if (v.Ok()) WalkClusters(v, false);
  v.Last(header);
}

template <typename V>
void WalkKind10(V& v) {
  const auto header = [&] { v.Fields(0, 4, 5); };
  v.First(header);
  if (v.Ok()) WalkClusters(v, true);
  v.Last(header);
}

// Kinds 5 and 24: 16-byte elements at 16 with data relative to each, then the key table.
template <typename V>
void WalkKind5(V& v, bool secondForm) {
  const auto header = [&] {
    v.Fields(0, 4, 3);
    if (secondForm) v.Fields(12, 4, 1);
    else v.Fields(12, 2, 1);
  };
  v.First(header);
  const uint64_t n = Count(v, 8);
  const uint64_t m = secondForm ? v.Read32(12) : v.Read16(12);
  if (v.Ok() && v.Covers(16, 16 * n)) {
    for (uint64_t i = 0; i < n && v.Ok(); ++i) {
      const uint64_t e = 16 + 16 * i;
      const auto own = [&] {
        if (secondForm) {
          v.Fields(e, 2, 3);
          v.Fields(e + 8, 4, 1);
        } else {
          v.Fields(e, 2, 1);
          v.Fields(e + 4, 2, 2);
          v.Fields(e + 8, 4, 2);
        }
      };
      v.First(own);
      if (secondForm) {
        const uint64_t a = v.Read16(e), b = v.Read16(e + 2), c = v.Read16(e + 4);
        const uint64_t x = e + v.Read32(e + 8);
        v.Fields(x, 2, b);
        const uint64_t p = v.Up(x + 2 * b, 4);
        v.Fields(p, 4, b);
        v.Fields(p + 4 * b, 2, 2 * c);
        const uint64_t bytes = a * (b + (b + 1) / 2);
        const uint64_t start = p + 4 * b + 4 * c;
        if (v.Covers(start, bytes)) v.Fields(v.Up(start + bytes, 4), 4, a);
      } else if (v.Read16(e + 6) != 0xFFFF) {
        const uint64_t a = v.Read16(e), b = v.Read8(e + 2), c = v.Read8(e + 3), d = v.Read16(e + 4);
        const uint64_t x = e + v.Read32(e + 12);
        if (v.Covers(x, a * b)) {
          const uint64_t p = v.Up(x + a * b, 16);
          v.Fields(p, 2, b);
          const uint64_t q = p + 2 * ((b + 1) & ~1ull);
          v.Fields(q, 4, c + a);
          v.Fields(q + 4 * (c + a), 2, d);
        }
      }
      v.Last(own);
    }
    const uint64_t keys = 16 + 16 * n;
    v.Fields(keys, 8, 2 * m);
    v.Fields(keys + 16 * m, 4, m);
  }
  v.Last(header);
}

// Kind 4: a 76-byte header of offsets into the body.
template <typename V>
void WalkKind4(V& v) {
  const auto header = [&] { v.Fields(0, 4, 19); };
  v.First(header);
  const uint64_t p = v.Read32(36), q = v.Read32(40);
  const uint64_t points = v.Read32(48), bounds = v.Read32(52), bits = v.Read32(60), index = v.Read32(64),
                 groups = v.Read32(68);
  if (v.Ok() && v.Covers(points, 4 * p) && bits >= bounds) {
    for (uint64_t at = bounds; at + 16 <= bits && v.Ok(); at += 16) v.Fields(at, 4, 3);
    v.Fields(groups, 4, 4);
    v.Fields(index, 4, q + 1);
    v.Fields(bits, 4, 4 * ((q + 31) / 32));
  } else if (v.Ok() && bits < bounds) {
    v.Covers(bounds, kTooMany);  // bounds ending before they start: never fit
  }
  v.Last(header);
}

// Kind 15: six words, n 40-byte entries, then m1 + m2 words and m3 float triples.
template <typename V>
void WalkKind15(V& v) {
  const auto header = [&] { v.Fields(0, 4, 6); };
  v.First(header);
  const uint64_t n = Count(v, 8), m1 = Count(v, 12), m2 = Count(v, 16), m3 = Count(v, 20);
  if (v.Ok() && v.Covers(24, 40 * n)) {
    for (uint64_t i = 0; i < n && v.Ok(); ++i) {
      v.Fields(24 + 40 * i, 8, 2);
      v.Fields(24 + 40 * i + 16, 4, 5);
    }
    v.Fields(24 + 40 * n, 4, m1 + m2 + 3 * m3);
  }
  v.Last(header);
}

// Kind 6: the weighted gather table; the reference counts drive the reference walk.
template <typename V>
void WalkKind6(V& v) {
  const auto header = [&] { v.Fields(0, 4, 9); };
  v.First(header);
  const auto word = [&](uint64_t pos) { return Count(v, pos); };
  const uint64_t inputs = word(4), outputs = word(8), samples = word(12);
  const uint64_t keys = word(16), counts = word(20), refs = word(24), positions = word(28), weights = word(32);
  if (v.Ok()) {
    v.Fields(keys, 8, inputs);
    const auto countFields = [&] { v.Fields(counts, 2, outputs); };
    v.First(countFields);
    uint64_t at = refs;
    for (uint64_t o = 0; o < outputs && v.Ok(); ++o) {
      const uint64_t count = v.Read16(counts + 2 * o);
      v.Fields(at, 2, 2 * count);
      at += 4 * count;
    }
    v.Last(countFields);
    v.Fields(positions, 2, 2 * samples);
    v.Fields(weights, 2, samples);
  }
  v.Last(header);
}

// Kind 8: four tables of keyed entries, each a count and an offset in the header.
template <typename V>
void WalkKind8(V& v) {
  const auto header = [&] { v.Fields(0, 4, 10); };
  v.First(header);
  const auto word = [&](uint64_t pos) { return Count(v, pos); };
  struct Table {
    uint64_t countAt, entryBytes;
    bool key;
    uint32_t words, halves;
  };
  constexpr Table kTables[] = {{4, 24, true, 1, 1}, {12, 8, false, 2, 0}, {20, 32, true, 3, 1}, {28, 24, true, 1, 0}};
  for (const Table& t : kTables) {
    const uint64_t count = word(t.countAt), at = word(t.countAt + 4);
    if (!v.Ok() || !v.Covers(at, count * t.entryBytes)) break;
    for (uint64_t i = 0; i < count && v.Ok(); ++i) {
      uint64_t e = at + i * t.entryBytes;
      if (t.key) {
        v.Fields(e, 8, 2);
        e += 16;
      }
      v.Fields(e, 4, t.words);
      v.Fields(e + 4 * t.words, 2, t.halves);
    }
  }
  v.Last(header);
}

// Kind 11 (QXSI). The level-2 and level-3 records are eight 32-bit floats each (bounds and boxes),
// the four tables signed 32-bit integers.
template <typename V>
void WalkKind11(V& v) {
  const auto header = [&] {
    v.Fields(0, 4, 8);
    v.Fields(32, 4, 11);
  };
  v.First(header);
  const auto word = [&](uint64_t pos) { return Count(v, pos); };
  const uint64_t n = word(44), s = word(48), c = word(52), a = word(56), b = word(60);
  const uint64_t l1 = word(64), l2 = word(68), l3 = word(72);
  if (v.Ok() && v.Covers(80, 16 * s)) {
    for (uint64_t i = 0; i < s && v.Ok(); ++i) v.Fields(80 + 16 * i + 8, 2, 4);
    v.Fields(80 + 16 * s, 2, 2 * c);
    const uint64_t k = 80 + 16 * s + 4 * ((c + 3) & ~3ull);
    v.Fields(k, 8, 2 * n);
    v.Fields(k + 16 * n, 4, 8 * (n + a + b));
    const uint64_t t = k + 48 * n + 32 * a + 32 * b;
    v.Fields(t, 4, l1 + l2 + l3 + s);
  }
  v.Last(header);
}

// Kind 17: grid values, then n 288-byte nodes and k index pairs, or one 8-word entry when n is 0.
template <typename V>
void WalkKind17(V& v) {
  const auto header = [&] {
    v.Fields(0, 4, 2);
    v.Fields(8, 2, 2);
    v.Fields(12, 4, 2);
  };
  v.First(header);
  const uint64_t n = v.Read16(8), w = v.Read16(10), h = v.Read32(12), k = v.Read32(16);
  if (v.Ok()) {
    v.Fields(20, 4, w * h);
    const uint64_t nodes = 20 + 4 * ((w * h + 3) & ~3ull);
    if (n == 0) {
      v.Fields(nodes, 4, 8);
    } else if (v.Covers(nodes, 288 * n)) {
      for (uint64_t entry = 0; entry < 8 * n && v.Ok(); ++entry) {
        v.Fields(nodes + 36 * entry, 4, 8);
        v.Fields(nodes + 36 * entry + 32, 2, 2);
      }
      v.Fields(nodes + 288 * n, 4, 2 * k);
    }
  }
  v.Last(header);
}

// Kinds 18, 19, 20, 22 and 23: a few header words and arrays whose sizes they give.
template <typename V>
void WalkKind18(V& v) {
  const auto header = [&] { v.Fields(0, 4, 4); };
  v.First(header);
  const uint64_t a = v.Read32(8), b = v.Read32(12);
  if (v.Ok()) {
    v.Fields(16, 4, a * b);
    v.Covers(16 + 4 * ((a * b + 3) & ~3ull), b);
  }
  v.Last(header);
}

template <typename V>
void WalkKind19(V& v) {
  const auto header = [&] { v.Fields(0, 4, 4); };
  v.First(header);
  const uint64_t n = v.Read32(8);
  if (v.Ok()) {
    v.Fields(16, 4, n);
    v.Covers(16 + 4 * n, n);
  }
  v.Last(header);
}

template <typename V>
void WalkKind20(V& v) {
  const auto header = [&] { v.Fields(0, 4, 3); };
  v.First(header);
  const uint64_t n = v.Read32(8);
  if (v.Ok() && v.Covers(12, 96 * n))
    for (uint64_t child = 0; child < 8 * n && v.Ok(); ++child) v.Fields(12 + 12 * child, 4, 1);
  v.Last(header);
}

template <typename V>
void WalkVectors(V& v, uint64_t floatsPerVector) {
  const auto header = [&] { v.Fields(0, 4, 1); };
  v.First(header);
  const uint64_t count = v.Read32(0);
  if (v.Ok()) v.Fields(16, 4, floatsPerVector * count);
  v.Last(header);
}

// Kind 27 (QXRD): N 16-bit values, E and N 8-byte entries, G group boundaries.
template <typename V>
void WalkKind27(V& v) {
  const auto header = [&] { v.Fields(0, 4, 5); };
  v.First(header);
  const uint64_t n = v.Read32(8), g = v.Read32(12), e = v.Read32(16);
  if (v.Ok()) {
    v.Fields(32, 2, n);
    const uint64_t first = 32 + 2 * ((n + 7) & ~7ull);
    if (v.Covers(first, 8 * e))
      for (uint64_t i = 0; i < e && v.Ok(); ++i) {
        v.Fields(first + 8 * i, 2, 2);
        v.Fields(first + 8 * i + 4, 4, 1);
      }
    const uint64_t second = first + 8 * ((e + 1) & ~1ull);
    if (v.Ok() && v.Covers(second, 8 * n))
      for (uint64_t i = 0; i < n && v.Ok(); ++i) {
        v.Fields(second + 8 * i, 2, 2);
        v.Fields(second + 8 * i + 4, 4, 1);
      }
    v.Fields(second + 8 * ((n + 1) & ~1ull), 4, g);
  }
  v.Last(header);
}

// Walks the blob of a slot of the given kind; false for a kind without a layout.
template <typename V>
bool WalkKind(V& v, uint16_t kind) {
  switch (kind) {
    case kGiDataKindSg: WalkKind1(v); return true;
    case kGiDataKindIw: WalkKind4(v); return true;
    case kGiDataKindSh: WalkKind5(v, false); return true;
    case kGiDataKindGatherTable: WalkKind6(v); return true;
    case kGiDataKindKeyTables: WalkKind8(v); return true;
    case kGiDataKindSc: WalkKind10(v); return true;
    case kGiDataKindSi: WalkKind11(v); return true;
    case kGiDataKindIwLayout: WalkKind15(v); return true;
    case kGiDataKindProbeGrid: WalkKind17(v); return true;
    case kGiDataKindProbeMatrix: WalkKind18(v); return true;
    case kGiDataKindProbeMasks: WalkKind19(v); return true;
    case kGiDataKindProbeNodes: WalkKind20(v); return true;
    case kGiDataKindPointVectors: WalkVectors(v, 4); return true;
    case kGiDataKindPointList: WalkVectors(v, 8); return true;
    case kGiDataKindShSecond: WalkKind5(v, true); return true;
    case kGiDataKindRd: WalkKind27(v); return true;
    default: return false;
  }
}

}  // namespace gi_blob_walk
