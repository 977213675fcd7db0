#include "animation/controller/plain_state_rows.h"

#include <cstddef>
#include <cstring>

#include "animation/controller/controller_records.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define ENGINE_PLAIN_STATE_ROWS 1
#endif

#if defined(ENGINE_PLAIN_STATE_ROWS)
namespace {

// Four records (48 words) take three registers of 16 words from 44 stored words. Register p of the
// four reads the 16 stored words from kStart[p]; its words are stored word 11 r + f - 1 of record r's
// word f, the first two (the condition count and array) zero.
constexpr int kStart[3] = {0, 14, 29};
struct Phase {
  alignas(64) int32_t index[16];
  alignas(64) uint8_t keep[64];   // 0xFF for the bytes kept as stored
  alignas(64) uint8_t flags[64];  // 0xFF for the flag bytes
  uint16_t taken;                 // the words taken from the stored ones
};
constexpr Phase MakePhase(int p) {
  Phase phase{};
  for (int j = 0; j < 16; ++j) {
    const int word = 16 * p + j;
    const int record = word / 12;
    const int field = word % 12;
    if (field < 2) continue;
    phase.taken = static_cast<uint16_t>(phase.taken | (1u << j));
    phase.index[j] = 11 * record + field - 1 - kStart[p];
    // Words 9 and 11 are two flag bytes and two padding bytes.
    const bool flagWord = field == 9 || field == 11;
    for (int b = 0; b < 4; ++b) {
      phase.keep[4 * j + b] = flagWord ? 0 : 0xFF;
      phase.flags[4 * j + b] = flagWord && b < 2 ? 0xFF : 0;
    }
  }
  return phase;
}
constexpr Phase kPhases[3] = {MakePhase(0), MakePhase(1), MakePhase(2)};

// One register of records from the stored words at from; the condition counts of the words of
// conditionLanes go into conditions.
__attribute__((target("avx512f,avx512bw"), always_inline)) inline __m512i Row(const int32_t* from, const Phase& phase,
                                                                             __mmask16 conditionLanes,
                                                                             __mmask16& conditions) {
  const __m512i source = _mm512_loadu_si512(from);
  conditions |= _mm512_mask_test_epi32_mask(conditionLanes, source, source);
  const __m512i v = _mm512_maskz_permutexvar_epi32(phase.taken, _mm512_load_si512(phase.index), source);
  const __mmask64 set = _mm512_test_epi8_mask(v, _mm512_load_si512(phase.flags));
  return _mm512_mask_mov_epi8(_mm512_and_si512(v, _mm512_load_si512(phase.keep)), set, _mm512_set1_epi8(1));
}

// The transitions as records and slots; whether a destination is limit or more (outside), and
// whether a transition has conditions (then the records are not what it stores).
__attribute__((target("avx512f,avx512bw"), always_inline)) inline void WriteRows(const uint8_t* stored, uint32_t count,
                                                                                uint32_t limit, uint8_t* records,
                                                                                int32_t* slots, bool& outside,
                                                                                bool& conditions) {
  // Record t lies 4 * count + 44 * t bytes past slot t. The slots go first: the whole register is
  // written, its end then overwritten by the records.
  const __m512i distances = _mm512_add_epi32(
      _mm512_set1_epi32(static_cast<int32_t>(4 * count)),
      _mm512_mullo_epi32(_mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15), _mm512_set1_epi32(44)));
  _mm512_storeu_si512(slots, distances);
  const auto* words = reinterpret_cast<const int32_t*>(stored);
  // Per register: the destinations (word 2 of each record) and the stored condition counts (word 11 r
  // of the stored ones) of the records it holds.
  const __m512i limits = _mm512_set1_epi32(static_cast<int32_t>(limit));
  __mmask16 far = 0;
  __mmask16 counted = 0;
  for (uint32_t first = 0; first < count; first += 4, words += 44, records += 192) {
    const uint32_t n = count - first;
    __m512i v = Row(words, kPhases[0], static_cast<__mmask16>(n >= 2 ? 0x0801 : 0x0001), counted);
    _mm512_storeu_si512(records, v);
    far |= _mm512_mask_cmpge_epu32_mask(static_cast<__mmask16>(n >= 2 ? 0x4004 : 0x0004), v, limits);
    if (n < 2) break;
    v = Row(words + kStart[1], kPhases[1], static_cast<__mmask16>(n >= 3 ? 0x0100 : 0), counted);
    _mm512_storeu_si512(records + 64, v);
    if (n < 3) break;
    far |= _mm512_mask_cmpge_epu32_mask(0x0400, v, limits);
    v = Row(words + kStart[2], kPhases[2], static_cast<__mmask16>(n >= 4 ? 0x0010 : 0), counted);
    _mm512_storeu_si512(records + 128, v);
    if (n >= 4) far |= _mm512_mask_cmpge_epu32_mask(0x0040, v, limits);
  }
  outside = far != 0;
  conditions = counted != 0;
}

// The leaf state's trees in memory (see WritePlainStateRows): the track's tree index, the tree's
// slot, the tree, the node's slot, the node and its data records, as words.
constexpr uint32_t kLeafTreeSlot = 1;
constexpr uint32_t kLeafTree = 2;
constexpr uint32_t kLeafNodeSlot = kLeafTree + sizeof(BlendTreeDefinition) / 4;
constexpr uint32_t kLeafNode = kLeafNodeSlot + 1;
constexpr uint32_t kLeafData = kLeafNode + sizeof(BlendNodeDefinition) / 4;
constexpr uint32_t kLeafWords = kLeafData + (sizeof(BlendNode1dData) + sizeof(BlendNode2dData) + sizeof(BlendNodeDirectData)) / 4;
static_assert(kLeafWords == 32);
// Every link of the leaf's memory in place, every stored field zero.
struct LeafWords {
  alignas(64) int32_t words[kLeafWords];
};
constexpr LeafWords MakeLeafWords() {
  LeafWords leaf{};
  // A link is the distance in bytes from its own word.
  auto link = [&leaf](uint32_t from, uint32_t to) { leaf.words[from] = static_cast<int32_t>(4 * (to - from)); };
  link(kLeafTreeSlot, kLeafTree);
  leaf.words[kLeafTree] = 1;  // node count
  link(kLeafTree + offsetof(BlendTreeDefinition, nodes) / 4, kLeafNodeSlot);
  link(kLeafNodeSlot, kLeafNode);
  link(kLeafNode + offsetof(BlendNodeDefinition, data1d) / 4, kLeafData);
  link(kLeafNode + offsetof(BlendNodeDefinition, data2d) / 4, kLeafData + sizeof(BlendNode1dData) / 4);
  link(kLeafNode + offsetof(BlendNodeDefinition, directData) / 4,
       kLeafData + (sizeof(BlendNode1dData) + sizeof(BlendNode2dData)) / 4);
  return leaf;
}
constexpr LeafWords kLeaf = MakeLeafWords();
// The stored leaf (its track count and index, tree count, node count, then the node's 64 bytes) and
// the words of memory its fields go to: the tree index, the node's three parameter words and its
// clip index, duration factor and phase offset.
constexpr uint32_t kStoredNode = 4;  // words
static_assert(offsetof(BlendNodeDefinition, clipIndex) == 32 && offsetof(BlendNodeDefinition, mirror) == 44 &&
              offsetof(BlendNodeDirectData, normalize) == 8 && sizeof(StateDefinition) == 64 &&
              offsetof(StateDefinition, matchIdC) == 24 && offsetof(StateDefinition, outputFlag) == 60);

// Whether the stored state is plain; outside as WriteRows gives it.
__attribute__((target("avx512f,avx512bw"), always_inline)) inline bool WriteState(const uint8_t* stored, uint32_t count, uint32_t limit,
                                                           uint8_t* state, uint8_t* piece, bool& outside) {
  bool conditions = false;
  WriteRows(stored + 4, count, limit, piece + 4 * count, reinterpret_cast<int32_t*>(piece), outside, conditions);
  const uint8_t* trees = stored + 4 + 44 * size_t{count};
  uint8_t* leaf = piece + 52 * size_t{count};
  // The stored trees as bytes 0-63 and 56-119 (the state's tail from byte 80 on).
  const __m512i front = _mm512_loadu_si512(trees);
  const __m512i back = _mm512_loadu_si512(trees + 56);
  // One track, one tree of one node, the node's eight table counts (its words 3 to 10) zero.
  constexpr __mmask16 kShapeWords = 0x000D | (0xFF << (kStoredNode + 3));
  const __m512i shape = _mm512_setr_epi32(1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  const bool plain = !conditions && _mm512_mask_cmpneq_epi32_mask(kShapeWords, front, shape) == 0;
  // Words 0-15 of the leaf: the links, with the tree index and the node's fields put in.
  const __m512i fields = _mm512_setr_epi32(1, 0, 0, 0, 0, kStoredNode, kStoredNode + 1, kStoredNode + 2, 0, 0, 0, 0, 0,
                                           16 + 2, 16 + 3, 16 + 4);
  constexpr __mmask16 kFieldWords = (1u << 0) | (7u << kLeafNode) | (7u << (kLeafNode + 8));
  static_assert(kLeafNode == 5);
  const __m512i first = _mm512_or_si512(_mm512_load_si512(kLeaf.words),
                                        _mm512_maskz_permutex2var_epi32(kFieldWords, front, fields, back));
  _mm512_storeu_si512(leaf, first);
  // Words 16-31: the node's mirror byte (stored byte 76 of the trees, 20 of back) and the direct
  // data's normalize byte (stored byte 60, 60 of front), each made 0 or 1.
  constexpr uint32_t kMirror = 4 * kLeafNode + 44 - 64;
  constexpr uint32_t kNormalize = 4 * kLeafData + 48 + 8 - 64;
  static_assert(kMirror == 0 && kNormalize == 60);
  const uint64_t frontSet = _mm512_test_epi8_mask(front, front);
  const uint64_t backSet = _mm512_test_epi8_mask(back, back);
  const __mmask64 flags = static_cast<__mmask64>((((backSet >> 20) & 1) << kMirror) | (frontSet & (uint64_t{1} << kNormalize)));
  _mm512_storeu_si512(leaf + 64, _mm512_mask_mov_epi8(_mm512_load_si512(kLeaf.words + 16), flags, _mm512_set1_epi8(1)));
  // The state record: its counts and links, then its stored tail (back's bytes 24-63) with the four
  // flags made 0 or 1.
  const int32_t distance = static_cast<int32_t>(piece - state);
  const int32_t toLeaf = distance + static_cast<int32_t>(52 * count);
  const __m512i head = _mm512_setr_epi32(static_cast<int32_t>(count), count != 0 ? distance - 4 : 0, 1, toLeaf - 12, 1,
                                         toLeaf + 4 - 20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  __m512i record = _mm512_mask_mov_epi32(back, 0x003F, head);
  constexpr __mmask64 kStateFlags = __mmask64{0xF} << 60;
  const __mmask64 set = _mm512_mask_test_epi8_mask(kStateFlags, record, record);
  record = _mm512_mask_mov_epi8(record, kStateFlags, _mm512_maskz_mov_epi8(set, _mm512_set1_epi8(1)));
  _mm512_storeu_si512(state, record);
  return plain;
}

__attribute__((target("avx512f,avx512bw"))) bool WriteOneState(const uint8_t* stored, uint32_t count, uint32_t limit,
                                                              uint8_t* state, uint8_t* piece, bool& outside) {
  return WriteState(stored, count, limit, state, piece, outside);
}

__attribute__((target("avx512f,avx512bw"))) uint32_t WriteStateRun(PlainStateRun& run) {
  uint32_t done = 0;
  const uint8_t* at = run.stored;
  uint64_t left = run.left;
  uint8_t* cursor = run.cursor;
  int32_t largestClip = run.largestClipIndex;
  int32_t largestTree = run.largestTreeIndex;
  for (; done < run.count && left >= 4; ++done) {
    uint32_t count;
    std::memcpy(&count, at, 4);
    if (count > 16) break;
    const size_t trees = 4 + 44 * size_t{count};
    const size_t bytes = trees + 120;
    const size_t memory = 52 * size_t{count} + 128;
    if (bytes > left || memory > static_cast<size_t>(run.end - cursor)) break;
    bool outside = false;
    if (!WriteState(at, count, run.limit, run.states + 64 * size_t{done}, cursor, outside) || outside) break;
    int32_t tree;
    int32_t clip;
    std::memcpy(&tree, at + trees + 4, 4);
    std::memcpy(&clip, at + trees + 16 + 48, 4);
    largestTree = tree > largestTree ? tree : largestTree;
    largestClip = clip > largestClip ? clip : largestClip;
    at += bytes;
    left -= bytes;
    cursor += memory;
  }
  run.stored = at;
  run.left = left;
  run.cursor = cursor;
  run.largestClipIndex = largestClip;
  run.largestTreeIndex = largestTree;
  return done;
}

bool HasRows() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
}
const bool gHasRows = HasRows();

}  // namespace

bool WritePlainStateRows(const uint8_t* stored, uint32_t count, uint32_t limit, uint8_t* state, uint8_t* piece,
                         bool* outside, bool* plain) {
  if (!gHasRows || count > 16) return false;
  *plain = WriteOneState(stored, count, limit, state, piece, *outside);
  return true;
}

uint32_t WritePlainStateRun(PlainStateRun& run) { return gHasRows ? WriteStateRun(run) : 0; }
#else
bool WritePlainStateRows(const uint8_t*, uint32_t, uint32_t, uint8_t*, uint8_t*, bool*, bool*) { return false; }
uint32_t WritePlainStateRun(PlainStateRun&) { return 0; }
#endif
