// The strip builder behind ConvertTrianglesToStrip: triangle adjacency linked through a chained
// radix rank sort, strips grown from the faces with the fewest neighbours first, the best of three
// start edges kept, and every strip joined into one by repeated vertices.
#pragma once

#include <cstdint>

// Scratch storage of the builder (the global array allocator's label).
constexpr int32_t kMemoryTagStripifier = 8;
constexpr uint32_t kNoNeighbour = 0xFFFFFFFFu;
constexpr uint8_t kNoEdge = 255;

// A stable rank sort of 32-bit keys. The ranks of one sort are the starting order of the next, so
// sorting by the minor key first and the major key last gives a multi-key order.
class RadixRankSorter {
 public:
  RadixRankSorter() = default;
  ~RadixRankSorter();
  RadixRankSorter(const RadixRankSorter&) = delete;
  RadixRankSorter& operator=(const RadixRankSorter&) = delete;

  // False when the rank arrays cannot be had (ranks then invalid).
  bool Sort(const uint32_t* keys, uint32_t count, bool signedKeys);
  const uint32_t* GetRanks() const { return ranks_; }

 private:
  // Three digits of 11, 11 and 10 bits: one pass fewer than bytes for the vertex and face numbers of
  // large meshes, each pass a scatter through memory.
  static constexpr int kDigitCount = 3;
  static constexpr int kDigitBuckets = 2048;
  uint32_t histograms_[kDigitCount][kDigitBuckets];
  uint32_t offsets_[kDigitBuckets];
  uint32_t capacity_ = 0;
  uint32_t* ranks_ = nullptr;
  uint32_t* work_ = nullptr;
};

// One triangle: its corners and, per edge, bits 0-29 the neighbour face and bits 30-31 the edge
// number within the neighbour; kNoNeighbour on a boundary.
struct AdjacencyFace {
  uint32_t corners[3];
  uint32_t links[3];
  // 0 = {c0, c1}, 1 = {c0, c2}, 2 = {c1, c2}, kNoEdge otherwise.
  uint8_t FindEdge(uint32_t a, uint32_t b) const;
  // In winding order, (a, b) swapped first when reversed: 0 = (c0, c1), 1 = (c2, c0), 2 = (c1, c2).
  uint8_t FindOrientedEdge(uint32_t a, uint32_t b, bool reversed) const;
  // The corner not on edge {a, b}; kNoNeighbour when {a, b} is not an edge.
  uint32_t OppositeVertex(uint32_t a, uint32_t b) const;
};

struct TriangleAdjacency {
  uint32_t faceCount = 0;
  AdjacencyFace* faces = nullptr;
  // False on a non-manifold edge or storage that cannot be had.
  bool Build(uint32_t faceCount, const uint16_t* faces16, const uint32_t* faces32);
  void Release();
};

// Words appended 4 bytes at a time into a chain of cells (4096 bytes, then doubling), collapsed
// into one block on demand.
class GrowableWordStore {
 public:
  GrowableWordStore() = default;
  ~GrowableWordStore() { Release(); }
  GrowableWordStore(const GrowableWordStore&) = delete;
  GrowableWordStore& operator=(const GrowableWordStore&) = delete;

  bool Append(uint32_t value);
  // One contiguous block of every word (owned by the store); null when empty or not available.
  const uint32_t* Collapse();
  uint32_t GetCount() const { return count_; }
  void Release();

 private:
  struct Cell {
    uint32_t* storage;
    uint32_t used;
    uint32_t capacity;
    Cell* next;
  };
  Cell* first_ = nullptr;
  Cell* last_ = nullptr;
  uint32_t count_ = 0;
  uint32_t* collapsed_ = nullptr;
};

struct StripifyResult {
  uint32_t stripCount;
  const uint32_t* lengths;
  const uint32_t* vertices;
};

class Stripifier {
 public:
  Stripifier() = default;
  ~Stripifier() { ReleaseData(); }
  Stripifier(const Stripifier&) = delete;
  Stripifier& operator=(const Stripifier&) = delete;

  bool Init(uint32_t faceCount, const uint16_t* faces16, const uint32_t* faces32);
  // One joined strip in result (stripCount 1); the pointers stay valid until ReleaseData.
  bool Compute(StripifyResult& result);
  void ReleaseData();

 private:
  // Grows the best of three strips from face, tags its faces, stores it; the strip's face count,
  // 0 on failure.
  uint32_t ComputeBestStrip(uint32_t face);
  uint32_t TrackStrip(uint32_t face, uint32_t oldest, uint32_t middle, uint32_t* strip, uint32_t* faces,
                      uint8_t* tags, bool reversed, uint32_t capacity);
  bool ConnectAllStrips(StripifyResult& result);

  TriangleAdjacency adjacency_;
  uint8_t* tags_ = nullptr;
  // The three trial strips of ComputeBestStrip, made once per Compute: each trial writes only what
  // it tracks and is cleared back afterwards, so the work of a strip follows its length, not the
  // mesh's face count. trialTags_ equals tags_ between strips.
  uint32_t* trialStrips_ = nullptr;
  uint32_t* trialFaces_ = nullptr;
  uint8_t* trialTags_ = nullptr;
  GrowableWordStore lengths_;
  GrowableWordStore vertices_;
  GrowableWordStore joined_;
  uint32_t stripCount_ = 0;
  uint32_t joinedLength_ = 0;
  bool failed_ = false;
};
