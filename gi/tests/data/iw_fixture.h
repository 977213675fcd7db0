// A QXIW object with chosen content for the point tests: packed points, bounds (one entry per
// group, which here is also one per element), the index table, the group table with its reduction
// counts and weights, and the point vectors in the object's third slot (kind 22, a 16-byte header
// then one four-float vector per element).
#pragma once

#include <array>
#include <cstring>
#include <vector>

#include "gi/data/gi_blob_writer.h"
#include "gi/data/gi_data_objects.h"
#include "gi/tests/runtime/gi_test_support.h"

struct IwBounds {
  float minimum[3];
  float maximum[3];
};

struct IwDescription {
  std::vector<uint8_t> points;  // four bytes per point
  std::vector<IwBounds> bounds;
  std::vector<uint32_t> index;  // Q + 1 quartet indices
  std::vector<uint8_t> groups;  // per group: its point count / 4
  std::vector<uint8_t> reductionCounts;
  std::vector<uint8_t> reductionWeights;
  std::vector<std::array<float, 4>> vectors;  // empty: no point vectors
  uint32_t elements = 0;
};

class IwFixture {
 public:
  explicit IwFixture(const IwDescription& d, uint8_t keyByte = 7) {
    const uint32_t q = d.elements, p = uint32_t(d.points.size() / 4);
    const uint32_t bounds = 80, bits = bounds + 32 * uint32_t(d.bounds.size());
    const uint32_t index = bits + 16 * ((q + 31) / 32);
    const uint32_t groups = index + 4 * uint32_t(d.index.size());
    const uint32_t groupBytes = 16 + uint32_t(d.groups.size() + d.reductionCounts.size() + d.reductionWeights.size());
    const uint32_t packed = (groups + groupBytes + 15) / 16 * 16;
    std::vector<uint8_t> blob(packed + 4 * p, 0);
    const auto word = [&](uint32_t at, uint32_t value) { std::memcpy(&blob[at], &value, 4); };
    const auto real = [&](uint32_t at, float value) { std::memcpy(&blob[at], &value, 4); };
    word(32, kGiTagQxiw);
    word(36, p);
    word(40, q);
    word(48, packed);
    word(52, bounds);
    word(60, bits);
    word(64, index);
    word(68, groups);
    for (size_t g = 0; g < d.bounds.size(); ++g) {
      for (int c = 0; c < 3; ++c) {
        real(bounds + 32 * uint32_t(g) + 4 * c, d.bounds[g].minimum[c]);
        real(bounds + 32 * uint32_t(g) + 16 + 4 * c, d.bounds[g].maximum[c]);
      }
    }
    for (size_t e = 0; e < d.index.size(); ++e) word(index + 4 * uint32_t(e), d.index[e]);
    word(groups + 8, uint32_t(d.groups.size()));
    word(groups + 12, uint32_t(d.reductionCounts.size()));
    uint32_t at = groups + 16;
    for (const auto* bytes : {&d.groups, &d.reductionCounts, &d.reductionWeights}) {
      if (!bytes->empty()) std::memcpy(&blob[at], bytes->data(), bytes->size());
      at += uint32_t(bytes->size());
    }
    if (!d.points.empty()) std::memcpy(&blob[packed], d.points.data(), d.points.size());
    WriteIwHeader(&iw.object, GiTestKey(keyByte), false);
    iw.Attach(kGiIwBlobSlot, GiBlob(blob), kGiDataKindIw);
    if (!d.vectors.empty()) {
      std::vector<uint8_t> list(16 + 16 * d.vectors.size(), 0);
      const uint32_t count = uint32_t(d.vectors.size());
      std::memcpy(list.data(), &count, 4);
      std::memcpy(list.data() + 16, d.vectors.data(), 16 * d.vectors.size());
      iw.Attach(kGiIwPointVectorSlot, GiBlob(list), kGiDataKindPointVectors);
    }
  }
  const GiIwObject* Object() const { return &iw.object; }
  const uint8_t* Blob() const { return iw.blobs[kGiIwBlobSlot].Data(); }

  GiWrittenObject<GiIwObject, 4> iw;
};
