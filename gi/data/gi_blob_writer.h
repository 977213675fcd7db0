// Builds GI data blobs and objects from plain descriptions, in native or in the other byte order,
// field by field (never through the converters), with consistent offsets and padding. The GI tests
// and the content tool build their data with it. Fields a description does not give are filled
// with a running pattern (the same sequence in either byte order), bytes included; padding is 0.
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

#include "gi/data/gi_data_objects.h"

// A 16-byte aligned block of exactly size bytes.
class GiBlob {
 public:
  GiBlob() = default;
  explicit GiBlob(const std::vector<uint8_t>& bytes);
  GiBlob(GiBlob&& other) noexcept : data(std::exchange(other.data, nullptr)), size(std::exchange(other.size, 0)) {}
  GiBlob& operator=(GiBlob&& other) noexcept;
  GiBlob(const GiBlob& other);
  GiBlob& operator=(const GiBlob&) = delete;
  ~GiBlob();
  uint8_t* Data() const { return data; }
  int32_t Size() const { return size; }
  GiDataSlot Slot(uint16_t kind) const { return GiDataSlot{data, 0, size, kind, 0}; }

 private:
  uint8_t* data = nullptr;
  int32_t size = 0;
};

// Kinds 1 (QXSG) and 10 (QXSC). A cluster's arrays are patterned.
struct GiClusterDescription {
  uint16_t a = 0, b = 0, c = 0, d = 0;
  uint8_t shift = 0;
};
struct GiClusterBlobDescription {
  uint16_t width = 0, height = 0;  // kind 1 only
  uint32_t entryCount = 0;         // kind 1 only
  std::vector<GiClusterDescription> clusters;
  std::vector<GiHashKey> keys;
  std::vector<uint32_t> values;        // one per key
  std::vector<uint32_t> secondValues;  // kind 10 only, one per key
};

// A kind-24 group's samples as a probe baker gives them: per sample (b of them, grouped by input)
// its weight and texel index; per input (c) its sample count and change weight; per probe (a) and
// sample its visibility (0 to 15) and direction, and per probe its output index. A direction is an
// index into the probe direction table, or, where directionVectors holds a probe's b vectors, the
// table direction nearest to each.
struct GiProbeGroupSamples {
  std::vector<uint16_t> weights;
  std::vector<uint32_t> texelIndices;
  std::vector<uint16_t> sampleCounts;
  std::vector<uint16_t> changeWeights;
  std::vector<uint8_t> visibility;  // a x b, probe after probe
  std::vector<uint8_t> directions;  // a x b
  std::vector<float> directionVectors;  // a x b x 3, used instead of directions when not empty
  std::vector<uint32_t> outputIndices;
};

// Kinds 5 and 24 (QXSH). Kind 5 uses a, b, c (bytes), d and noData, and when given elements (a
// indices) and sourceEntries (d counts); kind 24 a, b, c and, when given, samples (else the arrays
// are patterned). Kind 5 leaves a zero source slot per key after the padded values, where binding
// writes its choices.
struct GiShElementDescription {
  uint16_t a = 0, b = 0, c = 0, d = 0;
  bool noData = false;  // kind 5: 0xFFFF at +6, no element data
  const GiProbeGroupSamples* samples = nullptr;
  std::vector<uint32_t> elements = {};       // kind 5: the entries' element indices
  std::vector<uint16_t> sourceEntries = {};  // kind 5: the entries of each source, in source order
};
struct GiShBlobDescription {
  std::vector<GiShElementDescription> elements;
  std::vector<GiHashKey> keys;
  std::vector<uint32_t> values;
};

// Kind 4 (QXIW): counts; the tables are patterned.
struct GiIwBlobDescription {
  uint32_t pointCount = 0, outputCount = 0, groupBoundCount = 0;
};
// Kind 15: n keyed entries and three arrays.
struct GiIwLayoutDescription {
  int32_t entries = 0, m1 = 0, m2 = 0, triples = 0;
};

// Kind 6: input keys (8 bytes each), per output its references (weight, input index), samples.
struct GiGatherSample {
  uint16_t x = 0, y = 0, weight = 0;
};
struct GiGatherTableDescription {
  std::vector<uint64_t> inputKeys;
  std::vector<std::vector<std::pair<uint16_t, uint16_t>>> references;
  std::vector<GiGatherSample> samples;
  uint32_t firstWord = 0;
};
// Kind 8: entry counts of tables A to D and the match bound; entries are patterned.
struct GiKeyTablesDescription {
  int32_t counts[4] = {};
  uint32_t matchBound = 0;
};
// Kind 11 (QXSI): counts; keys, records and tables are patterned (table entries non-negative).
struct GiQxsiDescription {
  uint32_t edge = 1;
  int32_t items = 0, samples = 0, uncovered = 0;
  uint32_t level2 = 0, level3 = 0, tableLengths[3] = {};
};
// Kind 17: node count, w x h grid, pair count. Kinds 18 to 20, 22, 23, 27: their counts.
struct GiProbeGridDescription {
  uint16_t nodes = 0, w = 0;
  uint32_t h = 0, pairs = 0;
};
struct GiProbeMatrixDescription {
  uint32_t a = 0, b = 0;
};
struct GiRdDescription {
  uint32_t n = 0, groups = 0, entries = 0;
};

// Every builder writes in native order, or in the other order when foreign is true.
GiBlob WriteClusterBlob(uint16_t kind, const GiClusterBlobDescription& description, bool foreign);
GiBlob WriteShBlob(uint16_t kind, const GiShBlobDescription& description, bool foreign);
GiBlob WriteIwBlob(const GiIwBlobDescription& description, bool foreign);
GiBlob WriteIwLayout(const GiIwLayoutDescription& description, bool foreign);
GiBlob WriteGatherTable(const GiGatherTableDescription& description, bool foreign);
GiBlob WriteKeyTables(const GiKeyTablesDescription& description, bool foreign);
// Entry point for tests' fixtures (the cube companion blobs of the cube-object checks): game writes no GI
// blob.
GiBlob WriteQxsiBlob(const GiQxsiDescription& description, bool foreign);
// Entry point for tests' fixtures (the probe-grid blobs the validators and converters are checked on): game
// writes no GI blob.
GiBlob WriteProbeGrid(const GiProbeGridDescription& description, bool foreign);
// Entry point for tests' fixtures (the probe-matrix blob the converters are checked on): game writes no GI
// blob.
GiBlob WriteProbeMatrix(const GiProbeMatrixDescription& description, bool foreign);
// Kinds 19, 20, 22 and 23: a count and patterned arrays.
GiBlob WriteCountedBlob(uint16_t kind, uint32_t count, bool foreign);
GiBlob WriteRdBlob(const GiRdDescription& description, bool foreign);

// An object with the blobs its slots point at.
template <typename T, int N>
struct GiWrittenObject {
  T object{};
  GiBlob blobs[N];
  GiWrittenObject() = default;
  GiWrittenObject(const GiWrittenObject&) = delete;
  // Places the blob in slot index with the kind (an empty blob leaves the slot empty).
  void Attach(int index, GiBlob blob, uint16_t kind) {
    blobs[index] = std::move(blob);
    object.slots[index] = blobs[index].Data() != nullptr ? blobs[index].Slot(kind) : GiDataSlot{};
  }
};

// Objects with their header fields in the chosen order; the slots are attached by the caller.
void WriteGatherHeader(GiGatherObject* object, const GiHashKey& key, bool foreign);
void WriteIwHeader(GiIwObject* object, const GiHashKey& key, bool foreign);
void WriteSgHeader(GiSgObject* object, const GiHashKey& key, uint32_t width, uint32_t height, uint32_t entryCount,
                   bool foreign);
// Entry point for tests' fixtures (the cube objects of the cube-object checks): game writes no GI blob.
void WriteScHeader(GiScObject* object, const GiHashKey& key, int32_t a, int32_t b, bool foreign);
// Probe header: the key, eight words, four halves, four vectors (given), the rest 0.
void WriteShHeader(GiShObject* object, const GiHashKey& key, const uint32_t (&words)[8], const uint16_t (&halves)[4],
                   const float (&vectors)[4][4], bool foreign);
// The raw array of a version-37 object: width x height patterned 32-bit integers.
GiBlob WriteSgRawArray(uint32_t width, uint32_t height, bool foreign);
