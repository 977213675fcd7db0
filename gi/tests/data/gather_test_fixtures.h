// Shared data of the gather tests: a hand-checked key-table fixture.
#pragma once
#include <cstdint>
#include <cstring>
#include <utility>

#include "gi/data/gi_blob_writer.h"
#include "gi/runtime/memory/gi_hash_key.h"
#include "gi/tests/runtime/gi_test_support.h"

// Three groups over two member ranges (groups 11 and 12 share range 1, so its members belong to both),
// a third range no group names, and values:
//   A: K1 -> range 0, id 10;  K2 -> range 1, id 11;  K3 -> range 1, id 12
//   B: range 0 = members 0..1;  range 1 = members 2..3;  range 2 = member 4
//   C: K20 id 1 (value K40 = 100);  K21 id 2;  K22 id 3 (K40 = 200, K41 = 201);  K23 id 4 (K41 = 301);  K24 id 5
struct KeyTablesFixture {
  GiBlob blob = WriteKeyTables({{3, 3, 5, 4}, 8}, false);
  static constexpr size_t kA = 40, kB = kA + 3 * 24, kC = kB + 3 * 8, kD = kC + 5 * 32;

  void Word(size_t at, uint32_t v) { std::memcpy(blob.Data() + at, &v, 4); }
  void Half(size_t at, uint16_t v) { std::memcpy(blob.Data() + at, &v, 2); }
  void Key(size_t at, uint8_t n) {
    const GiHashKey key = GiTestKey(n);
    std::memcpy(blob.Data() + at, &key, 16);
  }
  void Group(int i, uint8_t key, uint32_t range, uint16_t id) {
    Key(kA + 24 * i, key), Word(kA + 24 * i + 16, range), Half(kA + 24 * i + 20, id);
  }
  void Range(int i, uint32_t count, uint32_t first) { Word(kB + 8 * i, count), Word(kB + 8 * i + 4, first); }
  void Member(int i, uint8_t key, uint32_t range, uint32_t values, uint32_t first, uint16_t id) {
    const size_t at = kC + 32 * i;
    Key(at, key), Word(at + 16, range), Word(at + 20, values), Word(at + 24, first), Half(at + 28, id);
  }
  void Value(int i, uint8_t key, uint32_t value) { Key(kD + 24 * i, key), Word(kD + 24 * i + 16, value); }

  KeyTablesFixture() {
    Group(0, 1, 0, 10), Group(1, 2, 1, 11), Group(2, 3, 1, 12);
    Range(0, 2, 0), Range(1, 2, 2), Range(2, 1, 4);
    Member(0, 20, 0, 1, 0, 1), Member(1, 21, 0, 0, 0, 2), Member(2, 22, 1, 2, 1, 3), Member(3, 23, 1, 1, 3, 4);
    Member(4, 24, 2, 0, 0, 5);
    Value(0, 40, 100), Value(1, 40, 200), Value(2, 41, 201), Value(3, 41, 301);
  }
};

// A cube object (key 3) whose companion is the given QXSI blob, or one with the given samples and
// two items (keys patterned); its cluster blob names one cluster of key 1.
struct ScFixture {
  GiWrittenObject<GiScObject, 2> sc;
  explicit ScFixture(int32_t samples, int32_t uncovered = 3)
      : ScFixture(WriteQxsiBlob({1, 2, samples, uncovered, 0, 0, {}}, false)) {}
  explicit ScFixture(GiBlob qxsi) {
    WriteScHeader(&sc.object, GiTestKey(3), 4, 4, false);
    GiClusterBlobDescription clusters;
    clusters.width = 7, clusters.height = 5, clusters.entryCount = 9;
    clusters.clusters = {{2, 1, 3, 1, 1}};
    clusters.keys = {GiTestKey(1)};
    sc.Attach(0, WriteClusterBlob(kGiDataKindSc, clusters, false), kGiDataKindSc);
    sc.Attach(1, std::move(qxsi), kGiDataKindSi);
  }
  const GiScObject* Object() const { return &sc.object; }
};
