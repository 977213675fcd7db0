/*
 * Joins a list of triangles into a single triangle strip. Init links each triangle to its
 * neighbours across shared edges, found by sorting the edges; Compute then grows strips from the
 * triangles not yet taken, fewest neighbours first, and ConnectAllStrips chains them with repeated
 * vertices. Init has to succeed before Compute, and each Compute needs a fresh Init, because the
 * tags and the stored strips are not cleared in between. The result points into the object's own
 * memory and lasts until the next Init or ReleaseData.
 */
#include "render/geometry/meshes/strips/stripifier.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "foundation/memory/memory_manager.h"

namespace {
template <typename T>
T* AllocateWords(size_t count) {
  return static_cast<T*>(ENGINE_ALLOCATE(sizeof(T) * (count == 0 ? 1 : count), kMemoryTagStripifier));
}
void FreeWords(void* words) {
  if (words != nullptr) ENGINE_FREE(words, kMemoryTagStripifier);
}
bool KeyLess(uint32_t a, uint32_t b, bool signedKeys) {
  return signedKeys ? static_cast<int32_t>(a) < static_cast<int32_t>(b) : a < b;
}
}  // namespace

// ---- Rank sort ----------------------------------------------------------------------------------

RadixRankSorter::~RadixRankSorter() {
  FreeWords(ranks_);
  FreeWords(work_);
}

// Sorts positions, not keys: afterwards ranks_[0] is the index of the smallest key. Each call
// starts from the order the last one left and keeps equal keys in it, so sorting by the minor key
// first orders by several keys. Calls chained this way need the same count, as the ranks are reset
// only when the buffers grow.
bool RadixRankSorter::Sort(const uint32_t* keys, uint32_t count, bool signedKeys) {
  if (count > capacity_) {
    FreeWords(ranks_);
    FreeWords(work_);
    ranks_ = AllocateWords<uint32_t>(count);
    work_ = AllocateWords<uint32_t>(count);
    if (ranks_ == nullptr || work_ == nullptr) {
      FreeWords(ranks_);
      FreeWords(work_);
      ranks_ = work_ = nullptr;
      capacity_ = 0;
      return false;
    }
    capacity_ = count;
    for (uint32_t i = 0; i < count; ++i) ranks_[i] = i;
  }
  if (count == 0) return true;

  std::memset(histograms_, 0, sizeof histograms_);
  // Signed keys sort as unsigned ones with the sign bit flipped.
  const uint32_t flip = signedKeys ? 0x80000000u : 0u;
  constexpr int kShifts[kDigitCount] = {0, 11, 22};
  bool ordered = true;
  uint32_t previous = keys[ranks_[0]];
  // One pass counts all three digits, of 11, 11 and 10 bits, since the counts do not depend on the
  // order. Keys already in order leave the ranks as they are.
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t key = keys[ranks_[i]];
    if (ordered && KeyLess(key, previous, signedKeys)) ordered = false;
    previous = key;
    const uint32_t biased = key ^ flip;
    for (int digit = 0; digit < kDigitCount; ++digit) ++histograms_[digit][(biased >> kShifts[digit]) & 0x7FF];
  }
  if (ordered) return true;

  for (int digit = 0; digit < kDigitCount; ++digit) {
    const uint32_t* histogram = histograms_[digit];
    const int shift = kShifts[digit];
    int firstUsed = 0;
    while (histogram[firstUsed] == 0) ++firstUsed;
    // When one bucket holds every key, this digit would move nothing. Unsigned keys below 2048
    // thus need only the first pass.
    if (histogram[firstUsed] == count) continue;
    uint32_t running = 0;
    for (int bucket = 0; bucket < kDigitBuckets; ++bucket) {
      offsets_[bucket] = running;
      running += histogram[bucket];
    }
    // Walking the ranks in their present order keeps keys with equal digits as the earlier passes
    // left them; without that the order by lower digits would be lost.
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t rank = ranks_[i];
      work_[offsets_[((keys[rank] ^ flip) >> shift) & 0x7FF]++] = rank;
    }
    std::swap(ranks_, work_);
  }
  return true;
}

// ---- Adjacency ----------------------------------------------------------------------------------

uint8_t AdjacencyFace::FindEdge(uint32_t a, uint32_t b) const {
  // Edge 0 joins corners 0 and 1, edge 1 joins 0 and 2, edge 2 joins 1 and 2; links is indexed by
  // these numbers. The order of a and b does not matter.
  const uint32_t* c = corners;
  if ((a == c[0] && b == c[1]) || (a == c[1] && b == c[0])) return 0;
  if ((a == c[0] && b == c[2]) || (a == c[2] && b == c[0])) return 1;
  if ((a == c[1] && b == c[2]) || (a == c[2] && b == c[1])) return 2;
  return kNoEdge;
}

uint8_t AdjacencyFace::FindOrientedEdge(uint32_t a, uint32_t b, bool reversed) const {
  // Here direction counts: the edges run 0 to 1, 1 to 2 and 2 to 0. For corners 5 6 7 the pair 7,
  // 5 is edge 1, while 5, 7 is found only with reversed set.
  if (reversed) std::swap(a, b);
  const uint32_t* c = corners;
  if (a == c[0] && b == c[1]) return 0;
  if (a == c[2] && b == c[0]) return 1;
  if (a == c[1] && b == c[2]) return 2;
  return kNoEdge;
}

uint32_t AdjacencyFace::OppositeVertex(uint32_t a, uint32_t b) const {
  switch (FindEdge(a, b)) {
    case 0:
      return corners[2];
    case 1:
      return corners[1];
    case 2:
      return corners[0];
    default:
      return kNoNeighbour;
  }
}

namespace {
bool LinkPair(AdjacencyFace* faces, uint32_t a, uint32_t b, uint32_t u, uint32_t w) {
  const uint8_t e = faces[a].FindEdge(u, w);
  const uint8_t f = faces[b].FindEdge(u, w);
  if (e == kNoEdge || f == kNoEdge) return false;
  // A link holds the other face's number in the low 30 bits and the shared edge's number within
  // that face in the top two: face 5, edge 2 is 0x80000005. Build's limit on count keeps face
  // numbers below 2^30.
  faces[a].links[e] = b | (static_cast<uint32_t>(f) << 30);
  faces[b].links[f] = a | (static_cast<uint32_t>(e) << 30);
  return true;
}
}  // namespace

bool TriangleAdjacency::Build(uint32_t count, const uint16_t* faces16, const uint32_t* faces32) {
  Release();
  if (count == 0 || count > (1u << 30) / 3 || (faces16 == nullptr && faces32 == nullptr)) return false;
  const uint32_t edgeCount = count * 3;
  faces = AllocateWords<AdjacencyFace>(count);
  uint32_t* edgeWords = AllocateWords<uint32_t>(size_t{edgeCount} * 3);
  if (faces == nullptr || edgeWords == nullptr) {
    FreeWords(edgeWords);
    Release();
    return false;
  }
  faceCount = count;
  uint32_t* faceKeys = edgeWords;
  uint32_t* smallKeys = edgeWords + edgeCount;
  uint32_t* largeKeys = edgeWords + 2 * edgeCount;
  for (uint32_t f = 0; f < count; ++f) {
    uint32_t c[3];
    for (int k = 0; k < 3; ++k) c[k] = faces16 != nullptr ? faces16[3 * f + k] : faces32[3 * f + k];
    AdjacencyFace& face = faces[f];
    for (int k = 0; k < 3; ++k) {
      face.corners[k] = c[k];
      face.links[k] = kNoNeighbour;
    }
    const uint32_t pairs[3][2] = {{c[0], c[1]}, {c[0], c[2]}, {c[1], c[2]}};
    for (int k = 0; k < 3; ++k) {
      const uint32_t e = 3 * f + k;
      faceKeys[e] = f;
      // Ordering the two vertices gives an edge the same key from both its triangles: 4, 9 and 9,
      // 4 both become 4, 9.
      smallKeys[e] = pairs[k][0] < pairs[k][1] ? pairs[k][0] : pairs[k][1];
      largeKeys[e] = pairs[k][0] < pairs[k][1] ? pairs[k][1] : pairs[k][0];
    }
  }
  // By larger vertex, then smaller vertex, then face: minor key first.
  RadixRankSorter sorter;
  bool linked = sorter.Sort(faceKeys, edgeCount, false) && sorter.Sort(smallKeys, edgeCount, false) &&
                sorter.Sort(largeKeys, edgeCount, false);
  const uint32_t* ranks = sorter.GetRanks();
  uint32_t groupStart = 0;
  // The loop goes one past the last record so that the final group is closed as well. A group of
  // one is an outer edge and keeps kNoNeighbour; a group of two is linked.
  for (uint32_t i = 1; linked && i <= edgeCount; ++i) {
    const bool sameEdge = i < edgeCount && smallKeys[ranks[i]] == smallKeys[ranks[groupStart]] &&
                          largeKeys[ranks[i]] == largeKeys[ranks[groupStart]];
    if (sameEdge) continue;
    const uint32_t members = i - groupStart;
    if (members == 2) {
      const uint32_t first = ranks[groupStart];
      linked = LinkPair(faces, faceKeys[first], faceKeys[ranks[groupStart + 1]], smallKeys[first], largeKeys[first]);
    } else if (members > 2) {
      linked = false;  // an edge of three or more triangles
    }
    groupStart = i;
  }
  FreeWords(edgeWords);
  if (!linked) Release();
  return linked;
}

void TriangleAdjacency::Release() {
  FreeWords(faces);
  faces = nullptr;
  faceCount = 0;
}

// ---- Word store ---------------------------------------------------------------------------------

bool GrowableWordStore::Append(uint32_t value) {
  if (last_ == nullptr || last_->used == last_->capacity) {
    // The first cell holds 1024 words and each later one twice as many as the one before. Filled
    // cells stay where they are.
    const uint32_t capacity = last_ == nullptr ? 4096 / 4 : last_->capacity * 2;
    auto* cell = static_cast<Cell*>(ENGINE_ALLOCATE(sizeof(Cell), kMemoryTagStripifier));
    uint32_t* storage = cell != nullptr ? AllocateWords<uint32_t>(capacity) : nullptr;
    if (storage == nullptr) {
      FreeWords(cell);
      return false;
    }
    *cell = {storage, 0, capacity, nullptr};
    (last_ != nullptr ? last_->next : first_) = cell;
    last_ = cell;
  }
  last_->storage[last_->used++] = value;
  ++count_;
  return true;
}

const uint32_t* GrowableWordStore::Collapse() {
  if (count_ == 0) return nullptr;
  auto* block = AllocateWords<uint32_t>(count_);
  if (block == nullptr) return nullptr;
  uint32_t at = 0;
  for (Cell* cell = first_; cell != nullptr; cell = cell->next) {
    std::memcpy(block + at, cell->storage, sizeof(uint32_t) * cell->used);
    at += cell->used;
  }
  // The old block goes only once the new one is filled. A pointer returned from here lasts until
  // the next successful Collapse or Release.
  FreeWords(collapsed_);
  collapsed_ = block;
  return collapsed_;
}

void GrowableWordStore::Release() {
  for (Cell* cell = first_; cell != nullptr;) {
    Cell* next = cell->next;
    FreeWords(cell->storage);
    FreeWords(cell);
    cell = next;
  }
  first_ = last_ = nullptr;
  count_ = 0;
  FreeWords(collapsed_);
  collapsed_ = nullptr;
}

// ---- Strips -------------------------------------------------------------------------------------

bool Stripifier::Init(uint32_t faceCount, const uint16_t* faces16, const uint32_t* faces32) {
  ReleaseData();
  if (!adjacency_.Build(faceCount, faces16, faces32)) return false;
  tags_ = AllocateWords<uint8_t>(faceCount);
  if (tags_ == nullptr) {
    ReleaseData();
    return false;
  }
  std::memset(tags_, 0, faceCount);
  return true;
}

void Stripifier::ReleaseData() {
  adjacency_.Release();
  FreeWords(tags_);
  tags_ = nullptr;
  lengths_.Release();
  vertices_.Release();
  joined_.Release();
  stripCount_ = 0;
  failed_ = false;
}

// Walks on over the edge of the two newest vertices each time and returns the number of vertices,
// two more than the faces passed. Faces 0 1 2 and 2 1 3 started at 0, 1 give the strip 0 1 2 3. An
// outer edge, a taken face, a neighbour wound the other way or a full buffer ends the walk. The
// start face's own tag is not looked at.
uint32_t Stripifier::TrackStrip(uint32_t face, uint32_t oldest, uint32_t middle, uint32_t* strip, uint32_t* faces,
                                uint8_t* tags, bool reversed, uint32_t capacity) {
  strip[0] = oldest;
  strip[1] = middle;
  uint32_t length = 2;
  for (;;) {
    // Every second triangle of a strip is read with its winding turned round, so the direction
    // wanted of the shared edge alternates.
    reversed = !reversed;
    const AdjacencyFace& current = adjacency_.faces[face];
    const uint32_t newest = current.OppositeVertex(oldest, middle);
    if (newest == kNoNeighbour || length >= capacity) break;
    strip[length] = newest;
    faces[length - 2] = face;
    ++length;
    tags[face] = 1;
    const uint8_t edge = current.FindEdge(middle, newest);
    const uint32_t link = edge != kNoEdge ? current.links[edge] : kNoNeighbour;
    if (link == kNoNeighbour) break;
    const uint32_t next = link & 0x3FFFFFFFu;
    if (tags[next] != 0) break;
    if (adjacency_.faces[next].FindOrientedEdge(middle, newest, reversed) == kNoEdge) break;
    oldest = middle;
    middle = newest;
    face = next;
  }
  return length;
}

// Tries one strip from each of the three edges of face, keeps the longest (the first on a tie) and
// returns how many triangles it took. trialTags_ has to equal tags_ before each trial and on
// return.
uint32_t Stripifier::ComputeBestStrip(uint32_t face) {
  const uint32_t faceCount = adjacency_.faceCount;
  const uint32_t* c = adjacency_.faces[face].corners;
  const uint32_t starts[3][2] = {{c[0], c[1]}, {c[2], c[0]}, {c[1], c[2]}};
  const uint32_t stripCapacity = faceCount + 5;
  const uint32_t faceCapacity = faceCount + 2;
  uint32_t* strips = trialStrips_;
  uint32_t* faces = trialFaces_;
  uint8_t* tagCopy = trialTags_;
  uint32_t lengths[3];
  uint32_t firstLengths[3];
  for (int k = 0; k < 3; ++k) {
    uint32_t* strip = strips + size_t{stripCapacity} * k;
    uint32_t* stripFaces = faces + size_t{faceCapacity} * k;
    const uint32_t first = TrackStrip(face, starts[k][0], starts[k][1], strip, stripFaces, tagCopy, false,
                                      stripCapacity);
    firstLengths[k] = first;
    for (uint32_t i = 0, j = first - 1; i < j; ++i, --j) std::swap(strip[i], strip[j]);
    if (first > 3) {
      for (uint32_t i = 0, j = first - 3; i < j; ++i, --j) std::swap(stripFaces[i], stripFaces[j]);
    }
    // The strip now ends in the start triangle. The second walk begins on that triangle again and
    // rewrites the last three vertices with the same values, so they count once: 5 and 4 vertices
    // make a strip of 6, with 4 triangles.
    const uint32_t second = TrackStrip(face, strip[first - 3], strip[first - 2], strip + first - 3,
                                       stripFaces + first - 3, tagCopy, true, stripCapacity - (first - 3));
    lengths[k] = first + second - 3;
    // The trial's faces are untagged again for the next trial (none was tagged before it).
    for (uint32_t i = 0; i + 2 < lengths[k]; ++i) tagCopy[stripFaces[i]] = tags_[stripFaces[i]];
  }
  int best = 0;
  if (lengths[1] > lengths[0]) best = 1;
  if (lengths[2] > lengths[best]) best = 2;
  uint32_t* strip = strips + size_t{stripCapacity} * best;
  const uint32_t* stripFaces = faces + size_t{faceCapacity} * best;
  uint32_t length = lengths[best];
  const uint32_t result = length - 2;
  for (uint32_t i = 0; i < result; ++i) tags_[stripFaces[i]] = tagCopy[stripFaces[i]] = 1;
  const uint32_t first = firstLengths[best];
  // The start triangle lies at position first - 3 with its vertices in reverse. Odd positions are
  // read turned round, which cancels that; an odd first gives an even position and leaves the
  // whole strip facing the wrong way. One or two triangles are put right by swapping vertices 1
  // and 2, longer strips by reversing them.
  if ((first & 1) != 0) {
    if (length == 3 || length == 4) {
      std::swap(strip[1], strip[2]);
    } else {
      for (uint32_t i = 0, j = length - 1; i < j; ++i, --j) std::swap(strip[i], strip[j]);
      // After the reversal the start triangle stands at length - first and needs an even position.
      // With length 6 and first 5 that is 1, so the first vertex is doubled, which adds an empty
      // triangle and shifts the rest by one.
      if (((length - first) & 1) != 0) {
        for (uint32_t i = length; i > 0; --i) strip[i] = strip[i - 1];
        ++length;
      }
    }
  }
  for (uint32_t i = 0; i < length && !failed_; ++i) failed_ = !vertices_.Append(strip[i]);
  if (!failed_) failed_ = !lengths_.Append(length);
  // Back to the cleared state for the next strip: only what the trials wrote.
  for (int k = 0; k < 3; ++k) {
    uint32_t* trialStrip = strips + size_t{stripCapacity} * k;
    uint32_t* trialStripFaces = faces + size_t{faceCapacity} * k;
    const uint32_t written = std::min(lengths[k] + 2, stripCapacity);
    for (uint32_t i = 0; i < written; ++i) trialStrip[i] = kNoNeighbour;
    for (uint32_t i = 0; i < std::min(lengths[k], faceCapacity); ++i) trialStripFaces[i] = kNoNeighbour;
  }
  return failed_ ? 0 : result;
}

bool Stripifier::Compute(StripifyResult& result) {
  result = {0, nullptr, nullptr};
  const uint32_t faceCount = adjacency_.faceCount;
  if (faceCount == 0 || tags_ == nullptr) return false;
  uint32_t* neighbourCounts = AllocateWords<uint32_t>(faceCount);
  if (neighbourCounts == nullptr) return false;
  for (uint32_t f = 0; f < faceCount; ++f) {
    uint32_t n = 0;
    for (uint32_t link : adjacency_.faces[f].links) n += link != kNoNeighbour ? 1 : 0;
    neighbourCounts[f] = n;
  }
  const size_t stripWords = (size_t{faceCount} + 5) * 3;
  const size_t faceWords = (size_t{faceCount} + 2) * 3;
  trialStrips_ = AllocateWords<uint32_t>(stripWords);
  trialFaces_ = AllocateWords<uint32_t>(faceWords);
  trialTags_ = AllocateWords<uint8_t>(faceCount);
  const bool workspace = trialStrips_ != nullptr && trialFaces_ != nullptr && trialTags_ != nullptr;
  if (workspace) {
    std::fill(trialStrips_, trialStrips_ + stripWords, kNoNeighbour);
    std::fill(trialFaces_, trialFaces_ + faceWords, kNoNeighbour);
    std::memcpy(trialTags_, tags_, faceCount);
  }
  RadixRankSorter sorter;
  // Triangles with few neighbours go first, since they are the ones most easily left over as
  // strips of their own.
  bool sorted = workspace && sorter.Sort(neighbourCounts, faceCount, true);
  uint32_t total = 0;
  for (uint32_t i = 0; sorted && i < faceCount && total < faceCount && !failed_; ++i) {
    const uint32_t face = sorter.GetRanks()[i];
    if (tags_[face] != 0) continue;
    total += ComputeBestStrip(face);
    ++stripCount_;
  }
  FreeWords(neighbourCounts);
  FreeWords(trialStrips_);
  FreeWords(trialFaces_);
  FreeWords(trialTags_);
  trialStrips_ = trialFaces_ = nullptr;
  trialTags_ = nullptr;
  if (!workspace) failed_ = true;
  if (!sorted || failed_) return false;
  return ConnectAllStrips(result);
}

bool Stripifier::ConnectAllStrips(StripifyResult& result) {
  const uint32_t* lengths = lengths_.Collapse();
  const uint32_t* vertices = vertices_.Collapse();
  if (lengths == nullptr || vertices == nullptr) return false;
  uint32_t total = 0;
  const uint32_t* strip = vertices;
  const uint32_t* previous = nullptr;
  uint32_t previousLength = 0;
  bool ok = true;
  for (uint32_t k = 0; k < stripCount_ && ok; ++k) {
    uint32_t length = lengths[k];
    const uint32_t* current = strip;
    if (k > 0) {
      // Repeating the last vertex of one strip and the first of the next joins them through
      // triangles without area.
      ok = joined_.Append(previous[previousLength - 1]) && joined_.Append(current[0]);
      total += 2;
      // A strip has to begin at an even position to keep its winding. For a b c and d e f the
      // total is 3 + 2 = 5, so d goes in once more and the result is a b c c d d d e f. A strip
      // that already starts with a doubled vertex drops one of the two instead, which also shifts
      // it by one.
      if (ok && (total & 1) != 0) {
        if (length > 1 && current[0] == current[1]) {
          ++current;
          --length;
        } else {
          ok = joined_.Append(current[0]);
          ++total;
        }
      }
    }
    for (uint32_t i = 0; i < length && ok; ++i) ok = joined_.Append(current[i]);
    total += length;
    previous = current;
    previousLength = length;
    // Steps by the stored length, since length may have been cut by one above.
    strip += lengths[k];
  }
  const uint32_t* joined = ok ? joined_.Collapse() : nullptr;
  if (joined == nullptr) return false;
  joinedLength_ = total;
  result = {1, &joinedLength_, joined};
  return true;
}
