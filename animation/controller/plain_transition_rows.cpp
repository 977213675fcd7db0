#include "animation/controller/plain_transition_rows.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define ENGINE_PLAIN_TRANSITION_ROWS 1
#endif

#if defined(ENGINE_PLAIN_TRANSITION_ROWS)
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

// One register of records from the stored words at from.
__attribute__((target("avx512f,avx512bw"), always_inline)) inline __m512i Row(const int32_t* from, const Phase& phase) {
  const __m512i source = _mm512_loadu_si512(from);
  const __m512i v = _mm512_maskz_permutexvar_epi32(phase.taken, _mm512_load_si512(phase.index), source);
  const __mmask64 set = _mm512_test_epi8_mask(v, _mm512_load_si512(phase.flags));
  return _mm512_mask_mov_epi8(_mm512_and_si512(v, _mm512_load_si512(phase.keep)), set, _mm512_set1_epi8(1));
}

__attribute__((target("avx512f,avx512bw"))) bool WriteRows(const uint8_t* stored, uint32_t count, uint32_t limit,
                                                           uint8_t* records, int32_t* slots) {
  // Record t lies 4 * count + 44 * t bytes past slot t. The slots go first: the whole register is
  // written, its end then overwritten by the records.
  const __m512i distances = _mm512_add_epi32(
      _mm512_set1_epi32(static_cast<int32_t>(4 * count)),
      _mm512_mullo_epi32(_mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15), _mm512_set1_epi32(44)));
  _mm512_storeu_si512(slots, distances);
  const auto* words = reinterpret_cast<const int32_t*>(stored);
  // The destinations (word 2 of each record) of the records written at or past limit.
  const __m512i limits = _mm512_set1_epi32(static_cast<int32_t>(limit));
  __mmask16 outside = 0;
  for (uint32_t first = 0; first < count; first += 4, words += 44, records += 192) {
    const uint32_t n = count - first;
    __m512i v = Row(words, kPhases[0]);
    _mm512_storeu_si512(records, v);
    outside |= _mm512_mask_cmpge_epu32_mask(static_cast<__mmask16>(n >= 2 ? 0x4004 : 0x0004), v, limits);
    if (n < 2) break;
    v = Row(words + kStart[1], kPhases[1]);
    _mm512_storeu_si512(records + 64, v);
    if (n < 3) break;
    outside |= _mm512_mask_cmpge_epu32_mask(0x0400, v, limits);
    v = Row(words + kStart[2], kPhases[2]);
    _mm512_storeu_si512(records + 128, v);
    if (n >= 4) outside |= _mm512_mask_cmpge_epu32_mask(0x0040, v, limits);
  }
  return outside != 0;
}

bool HasRows() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
}
const bool gHasRows = HasRows();

}  // namespace

bool WritePlainTransitionRows(const uint8_t* stored, uint32_t count, uint32_t limit, uint8_t* records, int32_t* slots,
                              bool* outside) {
  if (!gHasRows || count > 16) return false;
  *outside = WriteRows(stored, count, limit, records, slots);
  return true;
}
#else
bool WritePlainTransitionRows(const uint8_t*, uint32_t, uint32_t, uint8_t*, int32_t*, bool*) { return false; }
#endif
