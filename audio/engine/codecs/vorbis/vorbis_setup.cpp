/*
 * Turns a Vorbis setup packet into codebooks, floors, residues, mappings and modes laid out in one
 * block of memory, and decodes codebook entries from audio packets. Walk reads the packet for both
 * passes: MeasureSize runs it with a null base to learn the size, then Unpack runs it again over a
 * caller-supplied arena of that size. Both passes must see the same packet from its start and the
 * same channel count, because the Take calls depend on them. The codewords Unpack sorts and the
 * direct table it fills are what VorbisDecodeEntry later searches.
 */
#include "audio/engine/codecs/vorbis/vorbis_setup.h"

#include <cmath>
#include <cstring>

namespace {

// One bump allocator for both passes: measuring only counts, unpacking hands out memory. Both use
// these same alignments, so the measured size is exactly what the unpack takes.
constexpr size_t kBookAlign = 16;

// While measuring, Take returns null, so its results may be used only when Writing() is true. Once
// set, failed stays set, which lets callers make several Take calls and test it once.
struct Arena {
  unsigned char* base;  // null while measuring
  size_t size;
  size_t used;
  bool failed;

  template <typename T>
  T* Take(size_t count, size_t align = alignof(T) < 4 ? 4 : alignof(T)) {
    // Rounds the offset up to the alignment: used 5 with alignment 4 starts at 8. Only the offset
    // is aligned, so base itself must be aligned too, which Unpack checks.
    size_t start = (used + align - 1) & ~(align - 1);
    size_t bytes = count * sizeof(T);
    if (base == nullptr) {
      used = start + bytes;
      return nullptr;
    }
    // Comparing against size - start, after start is known to fit, avoids an addition that could
    // wrap.
    if (start > size || bytes > size - start) {
      failed = true;
      return nullptr;
    }
    used = start + bytes;
    return reinterpret_cast<T*>(base + start);
  }
  bool Writing() const { return base != nullptr; }
};

int64_t Bits(VorbisBitReader* r, int32_t n) { return VorbisBitReader::Read(r, n); }

// Swaps neighbouring bits, then pairs, nibbles, bytes and halves, so 1 becomes 0x80000000. It
// converts between codewords, held with their first bit at the top, and packet bits, which arrive
// with the first bit at the bottom.
uint32_t BitReverse(uint32_t n) {
  n = ((n & 0xAAAAAAAAu) >> 1) | ((n & 0x55555555u) << 1);
  n = ((n & 0xCCCCCCCCu) >> 2) | ((n & 0x33333333u) << 2);
  n = ((n & 0xF0F0F0F0u) >> 4) | ((n & 0x0F0F0F0Fu) << 4);
  n = ((n & 0xFF00FF00u) >> 8) | ((n & 0x00FF00FFu) << 8);
  return (n >> 16) | (n << 16);
}

// The low 21 bits are the mantissa, the next 10 the exponent with a bias of 788, and the top bit
// the sign. For example 0x62800001 has mantissa 1 and exponent 788, so it gives 1 * 2^0 = 1.0.
float UnpackFloat(uint32_t x) {
  uint32_t mantissa = x & 0x1FFFFFu;
  int32_t exponent = static_cast<int32_t>((x & 0x7FE00000u) >> 21);
  double value = std::ldexp(static_cast<double>(mantissa), exponent - 788);
  return static_cast<float>((x & 0x80000000u) ? -value : value);
}

// Largest v with v^dimensions <= entries (both above zero).
uint32_t Lookup1Values(uint32_t entries, uint32_t dimensions) {
  // The floating-point root is only a first guess and can land just below a whole number. For 125
  // entries in 3 dimensions it may give 4; the loops below then raise it to 5, because 5 * 5 * 5
  // still fits.
  uint32_t v = static_cast<uint32_t>(std::floor(std::pow(static_cast<double>(entries), 1.0 / dimensions)));
  auto fits = [&](uint64_t value) {
    uint64_t p = 1;
    for (uint32_t i = 0; i < dimensions; ++i) {
      // p is at most entries before each multiplication, and leaving as soon as it is larger keeps
      // the product within 64 bits.
      p *= value;
      if (p > entries) return false;
    }
    return true;
  };
  while (v > 0 && !fits(v)) --v;
  while (fits(static_cast<uint64_t>(v) + 1)) ++v;
  return v;
}

// Reads the codeword lengths: calls take(entry, length) for each used entry (length 1..32).
template <typename Take>
bool ReadLengths(VorbisBitReader* r, uint32_t entries, bool ordered, Take take, bool* sparse) {
  *sparse = false;
  // Ordered books store no length per entry, only how many entries in a row share each length,
  // with the length growing by one per run. A run may be empty.
  if (ordered) {
    int64_t length = Bits(r, 5);
    if (length < 0) return false;
    ++length;
    uint32_t entry = 0;
    while (entry < entries) {
      if (length > 32) return false;
      // The count takes just enough bits to hold the entries that remain: with 8 left it is 4 bits
      // wide, since 8 itself must be expressible.
      int64_t count = Bits(r, VorbisIlog(entries - entry));
      if (count < 0 || entry + count > entries) return false;
      for (int64_t i = 0; i < count; ++i) take(entry++, static_cast<int32_t>(length));
      ++length;
    }
    return true;
  }
  int64_t sparseFlag = Bits(r, 1);
  if (sparseFlag < 0) return false;
  *sparse = sparseFlag != 0;
  for (uint32_t entry = 0; entry < entries; ++entry) {
    if (*sparse) {
      int64_t used = Bits(r, 1);
      if (used < 0) return false;
      // Unused entries of a sparse book never reach take, so they get no codeword, yet they still
      // use up an entry number.
      if (!used) continue;
    }
    int64_t length = Bits(r, 5);
    if (length < 0) return false;
    take(entry, static_cast<int32_t>(length + 1));
  }
  return true;
}

// Sorts the used codewords ascending with their entries and lengths (heap sort: no scratch).
void SortCodewords(VorbisCodebook* b) {
  int32_t n = b->usedEntries;
  // The three arrays are parallel, so they must be swapped together; otherwise a codeword would
  // decode to another entry's number or length.
  auto swap = [&](int32_t i, int32_t j) {
    uint32_t c = b->codewords[i]; b->codewords[i] = b->codewords[j]; b->codewords[j] = c;
    uint16_t e = b->entryNumbers[i]; b->entryNumbers[i] = b->entryNumbers[j]; b->entryNumbers[j] = e;
    uint8_t l = b->lengths[i]; b->lengths[i] = b->lengths[j]; b->lengths[j] = l;
  };
  auto sift = [&](int32_t start, int32_t end) {
    int32_t root = start;
    while (2 * root + 1 < end) {
      int32_t child = 2 * root + 1;
      if (child + 1 < end && b->codewords[child + 1] > b->codewords[child]) ++child;
      if (b->codewords[root] >= b->codewords[child]) return;
      swap(root, child);
      root = child;
    }
  };
  for (int32_t start = n / 2 - 1; start >= 0; --start) sift(start, n);
  // The largest remaining codeword sits at the root and moves to the end, which leaves the array
  // ascending, as the binary search in VorbisDecodeEntry requires.
  for (int32_t end = n - 1; end > 0; --end) {
    swap(0, end);
    sift(0, end);
  }
}

// Goes over the lengths twice: once to count the used entries and find the longest code, which
// fixes the table sizes, and once more to assign codewords. While measuring, book is null and the
// method returns before touching it.
bool ReadBook(VorbisBitReader* r, Arena* arena, VorbisCodebook* book) {
  if (Bits(r, 24) != 0x564342) return false;
  int64_t dimensions = Bits(r, 16);
  int64_t entries = Bits(r, 24);
  int64_t ordered = Bits(r, 1);
  // Testing after three reads is enough, because once one read fails the following ones return -1
  // as well.
  if (ordered < 0 || dimensions < 0 || entries < 0) return false;
  // Entry numbers and sorted indices are kept in 16 bits, and 0xFFFF marks an empty slot in the
  // direct table, so it must never be a real index. Dimensions are stored in one byte.
  if (entries >= 0xFFFF || dimensions > 255) return false;
  // A copy of the reader marks the start of the lengths, so that they can be read again once the
  // tables exist.
  VorbisBitReader lengthsStart = *r;
  uint32_t used = 0;
  int32_t maxLength = 0;
  bool sparse = false;
  if (!ReadLengths(r, static_cast<uint32_t>(entries), ordered != 0,
                   [&](uint32_t, int32_t length) {
                     ++used;
                     if (length > maxLength) maxLength = length;
                   },
                   &sparse))
    return false;
  int64_t lookupType = Bits(r, 4);
  if (lookupType < 0 || lookupType > 1) return false;
  float minimum = 0, delta = 0;
  uint32_t valueBits = 0, quantvals = 0;
  VorbisBitReader valuesStart{};
  if (lookupType == 1) {
    int64_t min = Bits(r, 32);
    int64_t del = Bits(r, 32);
    int64_t vb = Bits(r, 4);
    int64_t sequence = Bits(r, 1);
    if (min < 0 || del < 0 || vb < 0 || sequence != 0) return false;
    if (dimensions == 0 || entries == 0) return false;
    valueBits = static_cast<uint32_t>(vb + 1);
    // All the quantized values of one entry are packed into a single word of at most 16 bits: 4
    // dimensions of 4 bits just fit, 4 dimensions of 5 bits are refused.
    if (valueBits * dimensions > 16) return false;
    minimum = UnpackFloat(static_cast<uint32_t>(min));
    delta = UnpackFloat(static_cast<uint32_t>(del));
    quantvals = Lookup1Values(static_cast<uint32_t>(entries), static_cast<uint32_t>(dimensions));
    valuesStart = *r;
    // The values are stepped over in both passes, so the walk reaches the next book at the same
    // bit; the unpack reads them later from valuesStart.
    VorbisBitReader::Skip(r, static_cast<int32_t>(quantvals * valueBits));
    if (VorbisBitReader::HasError(r)) return false;
  }
  // The direct table is capped at 2^10 = 1024 slots; longer codes are found by binary search
  // instead.
  int32_t lookupBits = maxLength < 10 ? maxLength : 10;
  uint8_t packedWidth = valueBits * dimensions <= 8 ? 1 : 2;

  uint32_t* codewords = arena->Take<uint32_t>(used, kBookAlign);
  uint16_t* entryNumbers = arena->Take<uint16_t>(used, kBookAlign);
  uint8_t* lengths = arena->Take<uint8_t>(used, kBookAlign);
  uint16_t* direct = arena->Take<uint16_t>(size_t{1} << lookupBits, kBookAlign);
  void* multiplicands = nullptr;
  if (lookupType == 1) {
    if (packedWidth == 1)
      multiplicands = arena->Take<uint8_t>(static_cast<size_t>(entries), kBookAlign);
    else
      multiplicands = arena->Take<uint16_t>(static_cast<size_t>(entries), kBookAlign);
  }
  // Measuring ends here, since the sizes are now known. The checks on the code tree below run only
  // while unpacking, so a packet that measures well can still be refused by Unpack.
  if (!arena->Writing()) return true;
  if (arena->failed) return false;

  book->minimum = minimum;
  book->delta = delta;
  book->codewords = codewords;
  book->entryNumbers = entryNumbers;
  book->lengths = lengths;
  book->direct = direct;
  book->multiplicands = multiplicands;
  book->entries = static_cast<uint16_t>(entries);
  book->usedEntries = static_cast<uint16_t>(used);
  book->dimensions = static_cast<uint8_t>(dimensions);
  book->maxLength = static_cast<uint8_t>(maxLength);
  book->lookupType = static_cast<uint8_t>(lookupType);
  book->valueBits = static_cast<uint8_t>(valueBits);
  book->packedWidth = packedWidth;
  book->lookupBits = static_cast<uint8_t>(lookupBits);

  // Codewords from the lengths: each entry takes the lowest free branch of its length.
  uint32_t available[33] = {};
  // available[i] holds the free branch at depth i, left-aligned in 32 bits, or 0 for none. Zero
  // can stand for none because the first entry takes code 0, so that branch is never free again.
  bool first = true;
  bool overfull = false;
  uint32_t index = 0;
  VorbisBitReader again = lengthsStart;
  ReadLengths(&again, static_cast<uint32_t>(entries), ordered != 0,
              [&](uint32_t entry, int32_t length) {
                uint32_t code = 0;
                // Lengths 1, 2, 2 trace as follows: the first entry gets code 0 and leaves
                // 0x80000000 free at depth 1. The second finds nothing at depth 2, takes that
                // branch and leaves 0xC0000000 free at depth 2. The third takes this one, and the
                // tree is complete.
                if (first) {
                  first = false;
                  // Code 0; at every depth down to its length the sibling branch stays free.
                  for (int32_t i = 1; i <= length; ++i) available[i] = 1u << (32 - i);
                } else {
                  // Looks for the deepest free branch that is no longer than the code. Reaching 0
                  // means that the lengths ask for more codes than a binary tree can hold.
                  int32_t z = length;
                  while (z > 0 && available[z] == 0) --z;
                  if (z == 0) {
                    overfull = true;
                    return;
                  }
                  code = available[z];
                  available[z] = 0;
                  // A branch shorter than the code is split on the way down, and the sibling at
                  // each deeper level becomes free.
                  for (int32_t y = length; y > z; --y) available[y] = code + (1u << (32 - y));
                }
                codewords[index] = code;
                entryNumbers[index] = static_cast<uint16_t>(entry);
                lengths[index] = static_cast<uint8_t>(length);
                ++index;
              },
              &sparse);
  if (overfull) return false;
  bool complete = true;
  for (int32_t i = 1; i <= 32; ++i)
    if (available[i] != 0) complete = false;
  // Leftover branches mean some bit patterns have no entry. That is accepted only for sparse books
  // and for books with at most one used entry.
  if (!complete && !sparse && used > 1) return false;
  // Sorting has to come before the direct table is filled, because the table stores positions in
  // the sorted arrays.
  SortCodewords(book);
  for (size_t i = 0; i < (size_t{1} << lookupBits); ++i) direct[i] = 0xFFFF;
  for (uint32_t i = 0; i < used; ++i) {
    if (lengths[i] > lookupBits) continue;
    uint32_t lsb = BitReverse(codewords[i]);
    // A short code fills each slot whose low bits match it, whatever bits follow. The 2-bit code
    // 0x80000000 reverses to 1, so with 3 lookup bits it fills slots 1 and 5.
    for (uint32_t j = lsb; j < (1u << lookupBits); j += 1u << lengths[i]) direct[j] = static_cast<uint16_t>(i);
  }
  if (lookupType == 1) {
    // The quantized values go first into the table itself; building the packed words from the
    // last entry down never overwrites a value still needed (see the digit argument below).
    VorbisBitReader values = valuesStart;
    for (uint32_t q = 0; q < quantvals; ++q) {
      uint32_t v = static_cast<uint32_t>(Bits(&values, static_cast<int32_t>(valueBits)));
      if (packedWidth == 1)
        static_cast<uint8_t*>(multiplicands)[q] = static_cast<uint8_t>(v);
      else
        static_cast<uint16_t*>(multiplicands)[q] = static_cast<uint16_t>(v);
    }
    auto get = [&](uint32_t i) -> uint32_t {
      return packedWidth == 1 ? static_cast<uint8_t*>(multiplicands)[i] : static_cast<uint16_t*>(multiplicands)[i];
    };
    // Entry e < quantvals has digits (e, 0, 0, ...): it reads values e and 0 only, neither written yet.
    for (int64_t e = entries - 1; e >= 0; --e) {
      // The entry number written in base quantvals picks one value per dimension, lowest digit
      // first. With quantvals 3, entry 7 has digits 1 and 2, so with 4-bit values the word is
      // value 1 | value 2 << 4.
      uint32_t packed = 0;
      uint32_t rest = static_cast<uint32_t>(e);
      for (int64_t k = 0; k < dimensions; ++k) {
        packed |= get(rest % quantvals) << (k * valueBits);
        rest /= quantvals;
      }
      if (packedWidth == 1)
        static_cast<uint8_t*>(multiplicands)[e] = static_cast<uint8_t>(packed);
      else
        static_cast<uint16_t*>(multiplicands)[e] = static_cast<uint16_t>(packed);
    }
  }
  return true;
}

// Collects the floor in local variables and copies it to the arena only while unpacking; *out is
// left alone while measuring.
bool ReadFloor1(VorbisBitReader* r, Arena* arena, int32_t bookCount, VorbisFloor1** out) {
  VorbisFloor1 f;
  int64_t partitions = Bits(r, 5);
  if (partitions < 0) return false;
  f.partitions = static_cast<uint8_t>(partitions);
  int32_t maxClass = -1;
  for (int64_t i = 0; i < partitions; ++i) {
    int64_t c = Bits(r, 4);
    if (c < 0) return false;
    f.partitionClass[i] = static_cast<uint8_t>(c);
    // With no partitions maxClass stays -1, so no class is read and the class table has no
    // elements.
    if (c > maxClass) maxClass = static_cast<int32_t>(c);
  }
  VorbisFloorClass classes[16];
  for (int32_t c = 0; c <= maxClass; ++c) {
    VorbisFloorClass& k = classes[c];
    int64_t dims = Bits(r, 3);
    int64_t subBits = Bits(r, 2);
    if (dims < 0 || subBits < 0) return false;
    k.dimensions = static_cast<uint8_t>(dims + 1);
    k.subclassBits = static_cast<uint8_t>(subBits);
    k.masterBook = kVorbisNoBook;
    if (subBits) {
      int64_t master = Bits(r, 8);
      // Book numbers are checked here against the count, so that later lookups can index the book
      // table directly.
      if (master < 0 || master >= bookCount) return false;
      k.masterBook = static_cast<uint8_t>(master);
    }
    for (int32_t s = 0; s < 8; ++s) k.subBooks[s] = kVorbisNoBook;
    for (int32_t s = 0; s < (1 << subBits); ++s) {
      int64_t book = Bits(r, 8);
      if (book < 0 || book - 1 >= bookCount) return false;
      k.subBooks[s] = static_cast<uint8_t>(book - 1);  // 0 becomes 255: none
    }
  }
  int64_t multiplier = Bits(r, 2);
  int64_t rangeBits = Bits(r, 4);
  if (multiplier < 0 || rangeBits < 0) return false;
  f.multiplier = static_cast<uint8_t>(multiplier + 1);
  f.rangeBits = static_cast<uint8_t>(rangeBits);
  // At most 31 partitions of 8 values and the two end posts make 250, so a post index fits in the
  // uint8_t tables below.
  uint16_t x[2 + 31 * 8];
  int32_t posts = 2;
  x[0] = 0;
  // Post 1 is the right end of the curve. Each value read next has rangeBits bits and so lies
  // below it.
  x[1] = static_cast<uint16_t>(1u << rangeBits);
  for (int64_t i = 0; i < partitions; ++i) {
    const VorbisFloorClass& k = classes[f.partitionClass[i]];
    for (int32_t j = 0; j < k.dimensions; ++j) {
      int64_t v = Bits(r, static_cast<int32_t>(rangeBits));
      if (v < 0) return false;
      x[posts++] = static_cast<uint16_t>(v);
    }
  }
  f.postCount = static_cast<uint16_t>(posts);
  VorbisFloor1* record = arena->Take<VorbisFloor1>(1);
  VorbisFloorClass* classTable = arena->Take<VorbisFloorClass>(static_cast<size_t>(maxClass + 1));
  uint16_t* xs = arena->Take<uint16_t>(posts);
  uint8_t* order = arena->Take<uint8_t>(posts);
  uint8_t* low = arena->Take<uint8_t>(posts);
  uint8_t* high = arena->Take<uint8_t>(posts);
  if (!arena->Writing()) return true;
  if (arena->failed) return false;
  // Repeated X values would give a zero-width line segment.
  for (int32_t i = 0; i < posts; ++i)
    for (int32_t j = i + 1; j < posts; ++j)
      if (x[i] == x[j]) return false;
  // Posts ordered by X: stable merge sort of the indices.
  uint8_t a[2 + 31 * 8], b[2 + 31 * 8];
  // Indices are sorted rather than X values, because the posts keep their packet order in xs and
  // order gives the left-to-right path through them.
  for (int32_t i = 0; i < posts; ++i) a[i] = static_cast<uint8_t>(i);
  for (int32_t width = 1; width < posts; width *= 2) {
    for (int32_t lo = 0; lo < posts; lo += 2 * width) {
      int32_t mid = lo + width < posts ? lo + width : posts;
      int32_t hi = lo + 2 * width < posts ? lo + 2 * width : posts;
      int32_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) b[k++] = x[a[j]] < x[a[i]] ? a[j++] : a[i++];
      while (i < mid) b[k++] = a[i++];
      while (j < hi) b[k++] = a[j++];
    }
    std::memcpy(a, b, static_cast<size_t>(posts));
  }
  for (int32_t i = 0; i < posts; ++i) {
    order[i] = a[i];
    xs[i] = x[i];
  }
  low[0] = low[1] = high[0] = high[1] = 0;
  // Finds for each later post its nearest neighbours to the left and right among the posts before
  // it. For X values 0, 128, 64, 32, post 3 gets low 0 and high 2.
  for (int32_t i = 2; i < posts; ++i) {
    int32_t lo = 0, hi = 1;
    // The starting bounds lie outside the possible X values. Both are always replaced, since posts
    // 0 and 1 enclose each later post once duplicates are refused.
    int32_t loX = -1, hiX = 1 << 17;
    for (int32_t j = 0; j < i; ++j) {
      if (x[j] < x[i] && x[j] > loX) {
        loX = x[j];
        lo = j;
      }
      if (x[j] > x[i] && x[j] < hiX) {
        hiX = x[j];
        hi = j;
      }
    }
    low[i] = static_cast<uint8_t>(lo);
    high[i] = static_cast<uint8_t>(hi);
  }
  std::memcpy(classTable, classes, sizeof(VorbisFloorClass) * static_cast<size_t>(maxClass + 1));
  f.classes = classTable;
  f.x = xs;
  f.order = order;
  f.low = low;
  f.high = high;
  *record = f;
  *out = record;
  return true;
}

// Reads one residue header. The bounds checked here keep begin and end within the vector the
// residue is decoded into.
bool ReadResidue(VorbisBitReader* r, Arena* arena, const VorbisStreamInfo* info, int32_t bookCount,
                 VorbisResidue* out) {
  VorbisResidue res;
  int64_t type = Bits(r, 16);
  int64_t begin = Bits(r, 24);
  int64_t end = Bits(r, 24);
  int64_t partition = Bits(r, 24);
  int64_t classifications = Bits(r, 6);
  int64_t classbook = Bits(r, 8);
  if (type < 0 || type > 2 || begin < 0 || end < 0 || partition < 0 || classifications < 0 || classbook < 0)
    return false;
  if (classbook >= bookCount) return false;
  // The residue vector is half a long block (times the channels for the interleaved type).
  int64_t limit = kVorbisLongBlock / 2 * (type == 2 ? info->channels : 1);
  // With a long block of 2048 the limit is 1024, or 2048 for stereo in type 2, where the channels
  // share one interleaved vector.
  if (end > limit || begin > end) return false;
  res.type = static_cast<uint16_t>(type);
  res.begin = static_cast<uint32_t>(begin);
  res.end = static_cast<uint32_t>(end);
  res.partitionSize = static_cast<uint32_t>(partition + 1);
  res.classifications = static_cast<uint8_t>(classifications + 1);
  res.classbook = static_cast<uint8_t>(classbook);
  uint8_t cascade[64];
  for (int32_t i = 0; i < res.classifications; ++i) {
    int64_t lowBits = Bits(r, 3);
    int64_t flag = Bits(r, 1);
    if (lowBits < 0 || flag < 0) return false;
    int64_t highBits = 0;
    if (flag) highBits = Bits(r, 5);
    if (highBits < 0) return false;
    // Each bit stands for one decoding stage: low bits 5 and high bits 2 give 21, binary 10101, so
    // stages 0, 2 and 4 have a book.
    cascade[i] = static_cast<uint8_t>(highBits * 8 + lowBits);
  }
  uint8_t books[64][8];
  uint8_t highest = 0;
  // The book numbers follow only after the cascades of all classifications, so this needs a second
  // loop.
  for (int32_t i = 0; i < res.classifications; ++i) {
    for (int32_t j = 0; j < 8; ++j) {
      books[i][j] = kVorbisNoBook;
      if (cascade[i] & (1u << j)) {
        int64_t book = Bits(r, 8);
        if (book < 0 || book >= bookCount) return false;
        books[i][j] = static_cast<uint8_t>(book);
        // Kept as one past the last stage in use: a cascade of 21 gives 5, and stages from there
        // on have no book in any classification.
        if (j + 1 > highest) highest = static_cast<uint8_t>(j + 1);
      }
    }
  }
  res.highestStage = highest;
  uint8_t* table = arena->Take<uint8_t>(static_cast<size_t>(res.classifications) * 8);
  if (!arena->Writing()) return true;
  if (arena->failed) return false;
  std::memcpy(table, books, static_cast<size_t>(res.classifications) * 8);
  res.books = table;
  *out = res;
  return true;
}

// Reads how channels are coupled and which floor and residue each submap uses. The table sizes
// depend only on values read in both passes, so measuring and unpacking agree.
bool ReadMapping(VorbisBitReader* r, Arena* arena, const VorbisStreamInfo* info, int32_t floors, int32_t residues,
                 VorbisMapping* out) {
  VorbisMapping m;
  int32_t channels = info->channels;
  if (Bits(r, 16) != 0) return false;
  int64_t flag = Bits(r, 1);
  if (flag < 0) return false;
  int64_t submaps = 1;
  if (flag) submaps = Bits(r, 4) + 1;
  // A failed read returns -1, which the + 1 turns into 0, so this test catches it.
  if (submaps <= 0) return false;
  m.submaps = static_cast<uint8_t>(submaps);
  flag = Bits(r, 1);
  if (flag < 0) return false;
  int64_t steps = 0;
  if (flag) steps = Bits(r, 8) + 1;
  if (steps < 0) return false;
  uint8_t mag[256], ang[256];
  // Wide enough for the highest channel number: 1 bit for stereo, 3 for six channels. For mono it
  // is 0 bits, so both numbers read as 0 and a coupling step is refused as a channel paired with
  // itself.
  int32_t bits = VorbisIlog(static_cast<uint32_t>(channels - 1));
  for (int64_t i = 0; i < steps; ++i) {
    int64_t a = Bits(r, bits);
    int64_t b = Bits(r, bits);
    if (a < 0 || b < 0 || a == b || a >= channels || b >= channels) return false;
    mag[i] = static_cast<uint8_t>(a);
    ang[i] = static_cast<uint8_t>(b);
  }
  if (Bits(r, 2) != 0) return false;
  uint8_t mux[kVorbisMaxChannels] = {};
  if (submaps > 1) {
    for (int32_t c = 0; c < channels; ++c) {
      int64_t v = Bits(r, 4);
      if (v < 0 || v >= submaps) return false;
      mux[c] = static_cast<uint8_t>(v);
    }
  }
  for (int64_t s = 0; s < submaps; ++s) {
    int64_t ignored = Bits(r, 8);
    int64_t floor = Bits(r, 8);
    int64_t residue = Bits(r, 8);
    if (ignored < 0 || floor < 0 || residue < 0 || floor >= floors || residue >= residues) return false;
    m.submapFloor[s] = static_cast<uint8_t>(floor);
    m.submapResidue[s] = static_cast<uint8_t>(residue);
  }
  m.couplingSteps = static_cast<uint16_t>(steps);
  // With a single submap no table is stored and mux is null; a reader of the mapping must then
  // take submap 0 for each channel.
  uint8_t* muxTable = submaps > 1 ? arena->Take<uint8_t>(channels) : nullptr;
  uint8_t* magTable = steps ? arena->Take<uint8_t>(static_cast<size_t>(steps)) : nullptr;
  uint8_t* angTable = steps ? arena->Take<uint8_t>(static_cast<size_t>(steps)) : nullptr;
  if (!arena->Writing()) return true;
  if (arena->failed) return false;
  if (muxTable) std::memcpy(muxTable, mux, static_cast<size_t>(channels));
  if (steps) {
    std::memcpy(magTable, mag, static_cast<size_t>(steps));
    std::memcpy(angTable, ang, static_cast<size_t>(steps));
  }
  m.mux = muxTable;
  m.magnitude = magTable;
  m.angle = angTable;
  *out = m;
  return true;
}

// The one walk over the setup packet; with arena->base null it only measures.
int32_t Walk(const VorbisStreamInfo* info, VorbisBitReader* r, Arena* arena, VorbisSetupRecord* setup) {
  // The channel count is checked first, because ReadMapping fills an array of kVorbisMaxChannels
  // and the residue limits depend on it.
  if (info->channels <= 0 || info->channels > kVorbisMaxChannels) return kVorbisBadSetup;
  bool write = arena->Writing();
  int64_t books = Bits(r, 8);
  if (books < 0) return kVorbisBadSetup;
  // The packet stores this count less one, as it does for the floors, residues, mappings and modes
  // below.
  ++books;
  // The table is taken before the books are read, and the arrays of each book follow it in the
  // arena. Moving a Take call changes the layout in both passes alike.
  VorbisCodebook* bookTable = arena->Take<VorbisCodebook>(static_cast<size_t>(books), kBookAlign);
  if (write) {
    if (arena->failed) return kVorbisBadSetup;
    for (int64_t i = 0; i < books; ++i) bookTable[i] = VorbisCodebook{};
    setup->books = bookTable;
    setup->bookCount = static_cast<int32_t>(books);
  }
  for (int64_t i = 0; i < books; ++i)
    if (!ReadBook(r, arena, write ? &bookTable[i] : nullptr)) return kVorbisBadSetup;

  int64_t transforms = Bits(r, 6);
  if (transforms < 0) return kVorbisBadSetup;
  // These entries carry no data to keep, but each must be read and be 0 for the walk to stay in
  // step.
  for (int64_t i = 0; i <= transforms; ++i)
    if (Bits(r, 16) != 0) return kVorbisBadSetup;

  int64_t floors = Bits(r, 6);
  if (floors < 0) return kVorbisBadSetup;
  ++floors;
  uint8_t* floorTypes = arena->Take<uint8_t>(static_cast<size_t>(floors));
  VorbisFloor1** floorTable = arena->Take<VorbisFloor1*>(static_cast<size_t>(floors));
  if (write) {
    if (arena->failed) return kVorbisBadSetup;
    setup->floorTypes = floorTypes;
    setup->floors = floorTable;
    setup->floorCount = static_cast<int32_t>(floors);
  }
  for (int64_t i = 0; i < floors; ++i) {
    // Floor type 1 is the one accepted; the same test rejects a failed read, which gives -1.
    if (Bits(r, 16) != 1) return kVorbisBadSetup;
    VorbisFloor1* floor = nullptr;
    if (!ReadFloor1(r, arena, static_cast<int32_t>(books), &floor)) return kVorbisBadSetup;
    if (write) {
      floorTypes[i] = 1;
      floorTable[i] = floor;
    }
  }

  int64_t residues = Bits(r, 6);
  if (residues < 0) return kVorbisBadSetup;
  ++residues;
  VorbisResidue* residueTable = arena->Take<VorbisResidue>(static_cast<size_t>(residues));
  if (write) {
    if (arena->failed) return kVorbisBadSetup;
    setup->residues = residueTable;
    setup->residueCount = static_cast<int32_t>(residues);
  }
  for (int64_t i = 0; i < residues; ++i)
    if (!ReadResidue(r, arena, info, static_cast<int32_t>(books), write ? &residueTable[i] : nullptr))
      return kVorbisBadSetup;

  int64_t mappings = Bits(r, 6);
  if (mappings < 0) return kVorbisBadSetup;
  ++mappings;
  VorbisMapping* mappingTable = arena->Take<VorbisMapping>(static_cast<size_t>(mappings));
  if (write) {
    if (arena->failed) return kVorbisBadSetup;
    setup->mappings = mappingTable;
    setup->mappingCount = static_cast<int32_t>(mappings);
  }
  for (int64_t i = 0; i < mappings; ++i)
    if (!ReadMapping(r, arena, info, static_cast<int32_t>(floors), static_cast<int32_t>(residues),
                     write ? &mappingTable[i] : nullptr))
      return kVorbisBadSetup;

  int64_t modes = Bits(r, 6);
  if (modes < 0) return kVorbisBadSetup;
  ++modes;
  // Two bytes per mode: the block flag, then the mapping number.
  uint8_t* modeTable = arena->Take<uint8_t>(static_cast<size_t>(modes) * 2);
  if (write && arena->failed) return kVorbisBadSetup;
  for (int64_t i = 0; i < modes; ++i) {
    int64_t blockFlag = Bits(r, 1);
    int64_t window = Bits(r, 16);
    int64_t transform = Bits(r, 16);
    int64_t mapping = Bits(r, 8);
    if (blockFlag < 0 || window != 0 || transform != 0 || mapping < 0 || mapping >= mappings) return kVorbisBadSetup;
    if (write) {
      modeTable[2 * i] = static_cast<uint8_t>(blockFlag);
      modeTable[2 * i + 1] = static_cast<uint8_t>(mapping);
    }
  }
  if (write) {
    setup->modes = modeTable;
    setup->modeCount = static_cast<int32_t>(modes);
  }
  // The packet must close with a set bit. A packet cut short fails here at the latest, since its
  // reads return -1.
  if (Bits(r, 1) != 1) return kVorbisBadSetup;
  return 0;
}

}  // namespace

// The number of bits up to the highest one set: 0 gives 0, 1 gives 1, 7 gives 3 and 8 gives 4.
int32_t VorbisIlog(uint32_t value) {
  int32_t bits = 0;
  while (value) {
    ++bits;
    value >>= 1;
  }
  return bits;
}

// Tries the direct table first and falls back to a binary search for codes longer than lookupBits.
// The result is an entry number, or -1. A pattern that matches no code leaves the reader where it
// was, while a code cut off by the end of the packet puts it in error.
int32_t VorbisDecodeEntry(const VorbisCodebook* book, VorbisBitReader* reader) {
  if (book->usedEntries == 0) return -1;
  int32_t valid = 0;
  // Near the end of the packet the missing bits read as zeros, so a match may rest on bits that
  // are not there. The comparison of length with valid below catches that.
  uint32_t bits = VorbisBitReader::PeekPadded(reader, &valid);
  uint32_t index = book->direct[bits & ((1u << book->lookupBits) - 1u)];
  if (index == 0xFFFF) {
    // Longer codes: the greatest sorted codeword not above the next 32 bits, if it is their prefix.
    uint32_t code = BitReverse(bits);
    int32_t lo = 0, hi = book->usedEntries - 1;
    if (book->codewords[0] > code) return -1;
    while (lo < hi) {
      // Rounding up is needed for the loop to end: with lo 3 and hi 4, rounding down would pick 3
      // again and lo = mid would change nothing.
      int32_t mid = (lo + hi + 1) / 2;
      if (book->codewords[mid] <= code)
        lo = mid;
      else
        hi = mid - 1;
    }
    uint32_t length = book->lengths[lo];
    // The shift drops the bits after the code, so only its own leading bits have to agree.
    if (length < 32 && ((book->codewords[lo] ^ code) >> (32 - length)) != 0) return -1;
    index = static_cast<uint32_t>(lo);
  }
  int32_t length = book->lengths[index];
  if (length > valid) {
    reader->bytesRemaining = -1;
    return -1;
  }
  VorbisBitReader::Skip(reader, length);
  return book->entryNumbers[index];
}

// Returns the arena bytes needed, or -1. The reader is moved through the packet, so Unpack needs
// one set back to the start.
int64_t VorbisSetup::MeasureSize(const VorbisStreamInfo* info, VorbisBitReader* reader) {
  if (info == nullptr || reader == nullptr) return -1;
  Arena arena{nullptr, 0, 0, false};
  if (Walk(info, reader, &arena, nullptr) != 0) return -1;
  return static_cast<int64_t>(arena.used);
}

int32_t VorbisSetup::Unpack(VorbisStreamInfo* info, VorbisBitReader* reader) {
  if (info == nullptr || info->setup == nullptr || info->setup->arena == nullptr) return kVorbisNoSetup;
  VorbisSetupRecord* setup = info->setup;
  // The offsets in the arena are rounded on their own, so the promised 16-byte alignment holds
  // only if the block starts on such a boundary.
  if (reinterpret_cast<uintptr_t>(setup->arena) % kBookAlign != 0) return kVorbisNoSetup;
  Arena arena{setup->arena, setup->arenaSize, 0, false};
  int32_t result = Walk(info, reader, &arena, setup);
  // Recorded on failure too. A failed walk can leave the setup partly filled, so the result must
  // be checked before the setup is used.
  setup->arenaUsed = arena.used;
  return result;
}
