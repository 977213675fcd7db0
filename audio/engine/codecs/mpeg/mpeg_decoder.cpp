/*
 * Turns one MPEG layer II or III frame into interleaved 16-bit PCM. InitTables must run first,
 * since headers, dequantisation and synthesis read the tables it builds; AllocateStates then gives
 * a record its per-stream states. DecodeHeader checks the four header bytes and leaves the frame's
 * size and parameters in the current state, DecodeFrame copies the frame into a bit buffer, and
 * the layer decoder takes its fields from there in stream order. Layer II subband values go
 * through SynthesizeSlots, whose cosine transform feeds a 16-block ring per channel. That ring
 * carries over from frame to frame, so frames must be decoded in order, with Reset at a break.
 */
#include "audio/engine/codecs/mpeg/mpeg_decoder.h"

#include <immintrin.h>

#include <cmath>
#include <cstring>
#include <mutex>

#include "audio/engine/codecs/mpeg/mpeg_polyphase_dct.h"
#include "audio/engine/codecs/mpeg/mpeg_synthesis_avx.h"
#include "audio/engine/codecs/mpeg/mpeg_synthesis_window.h"
#include "audio/engine/core/audio_memory.h"
#include "audio/engine/core/audio_result.h"

namespace {

// Indexed by the header's two-bit rate field, plus 3 for low sampling rates or plus 6 for MPEG
// 2.5: field 1 gives 48000, 24000 or 12000.
const int32_t kSampleRates[9] = {44100, 48000, 32000, 22050, 24000, 16000, 11025, 12000, 8000};
// Bit rates in kbit/s: [low sampling frequency][layer 2 or 3][index].
const int32_t kBitRates[2][2][16] = {
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
    {{0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}}};

// Layer II table choice per sample-rate index 0..2, channel count and bit-rate index.
const uint8_t kLayer2TableChoice[3][2][16] = {
    {{0, 2, 2, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0}, {0, 2, 2, 2, 2, 2, 2, 0, 0, 0, 1, 1, 1, 1, 1, 0}},
    {{0, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 2, 2, 2, 2, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {{0, 3, 3, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0}, {0, 3, 3, 3, 3, 3, 3, 0, 0, 0, 1, 1, 1, 1, 1, 0}}};

// The quantisation classes of the allocation tables, by their number of levels.
struct ClassRun {
  // Number of consecutive subbands that share this row. The runs of a table follow each other from
  // subband 0, and their sum becomes its subband limit.
  int32_t subbands;
  int32_t allocationBits;
  // Indexed by the allocation code read from the stream, where 0 means the subband carries no
  // samples. BuildTable reads 1 << allocationBits values, so a 2-bit run uses just the first four.
  int32_t levels[16];
};
// Covers 3 + 8 + 12 + 4 = 27 subbands. The tables are numbered 0 to 4 in the order in which
// InitLayer2Tables builds them, and kLayer2TableChoice holds those numbers.
const ClassRun kTableA[] = {
    {3, 4, {0, 3, 7, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 16383, 32767, 65535}},
    {8, 4, {0, 3, 5, 7, 9, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 65535}},
    {12, 3, {0, 3, 5, 7, 9, 15, 31, 65535}},
    {4, 2, {0, 3, 5, 65535}}};
const ClassRun kTableB[] = {
    {3, 4, {0, 3, 7, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 16383, 32767, 65535}},
    {8, 4, {0, 3, 5, 7, 9, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 65535}},
    {12, 3, {0, 3, 5, 7, 9, 15, 31, 65535}},
    {7, 2, {0, 3, 5, 65535}}};
const ClassRun kTableC[] = {
    {2, 4, {0, 3, 5, 9, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 16383, 32767}},
    {6, 3, {0, 3, 5, 9, 15, 31, 63, 127}}};
const ClassRun kTableD[] = {
    {2, 4, {0, 3, 5, 9, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 16383, 32767}},
    {10, 3, {0, 3, 5, 9, 15, 31, 63, 127}}};
const ClassRun kTableLsf[] = {
    {4, 4, {0, 3, 5, 7, 9, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 16383}},
    {7, 3, {0, 3, 5, 9, 15, 31, 63, 127}},
    {19, 2, {0, 3, 5, 9}}};

// Multiplier rows: 0; -2/3, 2/3; 2/(2^n - 1) at row n for n = 3..16; -4/5, -2/5, 2/5, 4/5;
// -8/9, -4/9, -2/9, 2/9, 4/9, 8/9.
constexpr int32_t kMultiplierRows = 27;
constexpr int32_t kScaleFactors = 64;

// Filled once under g_tablesOnce and shared by all records. The layer2 tables point into entries
// of the same object, so it must stay where it is.
struct Tables {
  // Row i uses its first 16 >> i values, one row for each halving of the 32-point transform.
  float dctCosines[5][16];
  alignas(16) float window[512];
  uint8_t group3[27][3];
  uint8_t group5[125][3];
  uint8_t group9[729][3];
  float multipliers[kMultiplierRows][kScaleFactors];
  MpegLayer2Entry entries[5][32][16];
  MpegLayer2Table layer2[5];
};
Tables g_tables;
std::once_flag g_tablesOnce;

// The rows of the level values of a grouped class, lowest level first (the middle level is 0).
const uint8_t kRows3[3] = {1, 0, 2};
// Level digits 0 to 4 stand for -4/5, -2/5, 0, 2/5 and 4/5.
const uint8_t kRows5[5] = {17, 18, 0, 19, 20};
// Digits 1 and 7 stand for -6/9 and 6/9, which equal -2/3 and 2/3, so they reuse rows 1 and 2 of
// the three-level class.
const uint8_t kRows9[9] = {21, 1, 22, 23, 0, 24, 25, 2, 26};

// The scale is multiplied into the window, so the synthesis needs no separate gain step before
// clipping to 16 bits.
void BuildSynthesisTables(double scale) {
  for (int i = 0; i < 5; ++i) {
    const int n = 16 >> i;
    // The last row has one value: i = 4, k = 0 gives 1 / (2 cos(pi / 4)), about 0.7071.
    for (int k = 0; k < n; ++k)
      g_tables.dctCosines[i][k] = static_cast<float>(1.0 / (2.0 * std::cos(M_PI * (2 * k + 1) / (64 >> i))));
  }
  for (int i = 0; i < 512; ++i) {
    double d = 0.0;
    // Just the first part of the window is stored. The rest mirrors it around 256 with the sign
    // flipped, except at multiples of 64: entry 300 is minus entry 212, while entry 320 equals
    // entry 192.
    if (i < kMpegWindowHalf) d = kMpegSynthesisWindowHalf[i];
    else d = (i % 64 == 0 ? 1.0 : -1.0) * kMpegSynthesisWindowHalf[512 - i];
    g_tables.window[i] = static_cast<float>(d * scale);
  }
}

// Splits a grouped code word into its three base-levels digits, the first sample in the lowest
// digit. With 3 levels, word 14 gives 2, 1, 1, since 2 + 1 * 3 + 1 * 9 = 14.
void BuildGroups(uint8_t (*out)[3], int levels) {
  for (int c = 0; c < levels * levels * levels; ++c) {
    out[c][0] = static_cast<uint8_t>(c % levels);
    out[c][1] = static_cast<uint8_t>(c / levels % levels);
    out[c][2] = static_cast<uint8_t>(c / levels / levels);
  }
}

// Expands the runs into one entry per subband and allocation code. The kind field tells
// DecodeLayer2 how to read samples: a positive kind is the level count of a grouped word, a zero
// or negative one is the offset added to each separate code.
void BuildTable(int index, const ClassRun* runs, int runCount) {
  MpegLayer2Table& table = g_tables.layer2[index];
  int sb = 0;
  for (int r = 0; r < runCount; ++r) {
    for (int s = 0; s < runs[r].subbands; ++s, ++sb) {
      table.allocationBits[sb] = static_cast<uint8_t>(runs[r].allocationBits);
      for (int a = 0; a < (1 << runs[r].allocationBits); ++a) {
        const int levels = runs[r].levels[a];
        MpegLayer2Entry& entry = g_tables.entries[index][sb][a];
        // Zero bits mark an empty subband, which DecodeLayer2 turns into a null allocation. Three
        // samples of 3, 5 or 9 levels share one word of 5, 7 or 10 bits, enough for 27, 125 or 729
        // combinations.
        if (levels == 0) entry = {0, 0};
        else if (levels == 3) entry = {5, 3};
        else if (levels == 5) entry = {7, 5};
        else if (levels == 9) entry = {10, 9};
        else {
          int bits = 0;
          while ((1 << bits) - 1 < levels) ++bits;
          // For 7 levels bits is 3 and the offset is -(4 - 1) = -3, so codes 0 to 6 become -3 to
          // 3. At 65535 levels the offset is -32767, which still fits the 16-bit field.
          entry = {static_cast<int16_t>(bits), static_cast<int16_t>(-((1 << (bits - 1)) - 1))};
        }
      }
      table.entries[sb] = g_tables.entries[index][sb];
    }
  }
  table.subbandLimit = sb;
}

// The group tables, the multiplier rows and the kRows arrays depend on each other's numbering: a
// digit picks a row through kRows, so moving a row means changing both.
void InitLayer2Tables() {
  BuildGroups(g_tables.group3, 3);
  BuildGroups(g_tables.group5, 5);
  BuildGroups(g_tables.group9, 9);
  double m[kMultiplierRows] = {0.0, -2.0 / 3.0, 2.0 / 3.0};
  for (int n = 3; n <= 16; ++n) m[n] = 2.0 / ((1 << n) - 1);
  const double fives[] = {-4.0 / 5, -2.0 / 5, 2.0 / 5, 4.0 / 5};
  const double nines[] = {-8.0 / 9, -4.0 / 9, -2.0 / 9, 2.0 / 9, 4.0 / 9, 8.0 / 9};
  for (int i = 0; i < 4; ++i) m[17 + i] = fives[i];
  for (int i = 0; i < 6; ++i) m[21 + i] = nines[i];
  for (int k = 0; k < kMultiplierRows; ++k) {
    // A scale-factor index lowers the gain by a third of a power of two per step: index 0 gives 2,
    // index 3 gives 1, index 6 gives 0.5.
    for (int j = 0; j < 63; ++j) g_tables.multipliers[k][j] = static_cast<float>(m[k] * std::pow(2.0, (3 - j) / 3.0));
    // Six bits can also give index 63, which has no factor in the series and is made silent.
    g_tables.multipliers[k][63] = 0.0f;
  }
  BuildTable(0, kTableA, 4);
  BuildTable(1, kTableB, 4);
  BuildTable(2, kTableC, 2);
  BuildTable(3, kTableD, 2);
  BuildTable(4, kTableLsf, 3);
}

// Needs allocated states, because it follows the current pointer unchecked; DecodeFrame tests that
// pointer before it comes here.
MpegDecoderState& Current(MpegCodecRecord* record) { return *record->fields.current; }

// Clip of a slot's 32 sums, eight at a time: held to the 16-bit range, then rounded as the current
// rounding mode rounds (to the nearest, ties to even), into every step-th sample.
inline void ClipSlot(const float* sum, int16_t* pcm, int32_t step) {
  alignas(16) int16_t rounded[32];
  const __m128 high = _mm_set1_ps(32767.0f);
  const __m128 low = _mm_set1_ps(-32768.0f);
  for (int j = 0; j < 32; j += 8) {
    // Clipping must come before the conversion: a float beyond the 32-bit range converts to the
    // most negative integer, so a very loud positive sum would turn into -32768.
    const __m128 a = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(sum + j), low), high);
    const __m128 b = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(sum + j + 4), low), high);
    _mm_store_si128(reinterpret_cast<__m128i*>(rounded + j), _mm_packs_epi32(_mm_cvtps_epi32(a), _mm_cvtps_epi32(b)));
  }
  for (int j = 0; j < 32; ++j) pcm[j * step] = rounded[j];
}

// The window sums of a slot: sum[j] adds, block by block, d0[j] * even[j] + d1[j] * odd[j] of the
// eight even ring blocks from p on and the odd ones after them. The 256-bit form does the same
// operations in the same order per output, so their output is the same; it runs where the
// processor has it. The sums stay in registers over the eight blocks
// (in memory each add would wait on the store of the block before).
void WindowSumsSse2(const float* ring, int32_t p, const float* window, float* sum) {
  __m128 a0 = _mm_setzero_ps(), a1 = a0, a2 = a0, a3 = a0, a4 = a0, a5 = a0, a6 = a0, a7 = a0;
  for (int i = 0; i < 8; ++i) {
    // Block p is the newest, and the index wraps at 16. Even blocks give their first 32 values and
    // odd blocks their last 32. The aligned loads require ring, window and sum to lie on 16-byte
    // boundaries.
    const float* even = ring + ((p + 2 * i) & 15) * 64;
    const float* odd = ring + ((p + 2 * i + 1) & 15) * 64 + 32;
    const float* d0 = window + 64 * i;
    const float* d1 = d0 + 32;
    const auto tap = [&](int j) {
      return _mm_add_ps(_mm_mul_ps(_mm_load_ps(d0 + j), _mm_load_ps(even + j)),
                        _mm_mul_ps(_mm_load_ps(d1 + j), _mm_load_ps(odd + j)));
    };
    a0 = _mm_add_ps(a0, tap(0));
    a1 = _mm_add_ps(a1, tap(4));
    a2 = _mm_add_ps(a2, tap(8));
    a3 = _mm_add_ps(a3, tap(12));
    a4 = _mm_add_ps(a4, tap(16));
    a5 = _mm_add_ps(a5, tap(20));
    a6 = _mm_add_ps(a6, tap(24));
    a7 = _mm_add_ps(a7, tap(28));
  }
  const __m128 sums[8] = {a0, a1, a2, a3, a4, a5, a6, a7};
  for (int q = 0; q < 8; ++q) _mm_store_ps(sum + 4 * q, sums[q]);
}

using WindowSums = void (*)(const float*, int32_t, const float*, float*);
// Works before any processor check; SetWideVectors swaps in the 256-bit form when the processor
// supports it.
WindowSums g_windowSums = WindowSumsSse2;
bool g_avx = false;

// Reads the frame in its fixed order: allocations, scale-factor selections, scale factors, then
// twelve groups of samples. Each GetBits moves the shared read position, so neither the loops nor
// the channel order inside them can be rearranged. A null pcm still runs the synthesis, which
// keeps the ring current for the next frame.
int32_t DecodeLayer2(MpegCodecRecord* record, int16_t* pcm, uint32_t* byteCount) {
  MpegDecoderState& state = Current(record);
  const MpegLayer2Table* table = state.allocationTable;
  const int32_t channels = state.channels;
  const int32_t limit = table->subbandLimit < 32 ? table->subbandLimit : 32;
  // Subbands from bound upward share one allocation and one set of codes between both channels. In
  // mono and plain stereo jointBound is the table's limit, so nothing is shared. Mode extension 2
  // gives 12, which is cut to 8 with the 8-subband table.
  const int32_t bound = state.jointBound < limit ? state.jointBound : limit;
  const MpegLayer2Entry* allocation[2][32] = {};
  for (int sb = 0; sb < limit; ++sb) {
    const int32_t width = table->allocationBits[sb];
    if (sb < bound) {
      for (int ch = 0; ch < channels; ++ch) {
        const MpegLayer2Entry* entry = &table->entries[sb][MpegDecoder::GetBits(state, width)];
        if (entry->bits < 0) return kAudioReadFailed;
        allocation[ch][sb] = entry->bits == 0 ? nullptr : entry;
      }
    } else {
      const MpegLayer2Entry* entry = &table->entries[sb][MpegDecoder::GetBits(state, width)];
      if (entry->bits < 0) return kAudioReadFailed;
      allocation[0][sb] = allocation[1][sb] = entry->bits == 0 ? nullptr : entry;
    }
  }
  uint8_t selection[2][32] = {};
  for (int sb = 0; sb < limit; ++sb)
    for (int ch = 0; ch < channels; ++ch)
      if (allocation[ch][sb] != nullptr) selection[ch][sb] = static_cast<uint8_t>(MpegDecoder::GetBits(state, 2));
  // One scale factor for each third of the frame; a third is four groups of three slots.
  uint8_t scale[2][32][3] = {};
  for (int sb = 0; sb < limit; ++sb) {
    for (int ch = 0; ch < channels; ++ch) {
      if (allocation[ch][sb] == nullptr) continue;
      uint8_t* s = scale[ch][sb];
      // The selection tells which thirds share a factor: 0 sends three, 1 shares the first two, 2
      // sends one for all, and 3, the default branch, shares the last two.
      switch (selection[ch][sb]) {
        case 0:
          s[0] = static_cast<uint8_t>(MpegDecoder::GetBits(state, 6));
          s[1] = static_cast<uint8_t>(MpegDecoder::GetBits(state, 6));
          s[2] = static_cast<uint8_t>(MpegDecoder::GetBits(state, 6));
          break;
        case 1:
          s[0] = s[1] = static_cast<uint8_t>(MpegDecoder::GetBits(state, 6));
          s[2] = static_cast<uint8_t>(MpegDecoder::GetBits(state, 6));
          break;
        case 2:
          s[0] = s[1] = s[2] = static_cast<uint8_t>(MpegDecoder::GetBits(state, 6));
          break;
        default:
          s[0] = static_cast<uint8_t>(MpegDecoder::GetBits(state, 6));
          s[1] = s[2] = static_cast<uint8_t>(MpegDecoder::GetBits(state, 6));
          break;
      }
    }
  }
  // step is the distance between two samples of one channel, and advance is the distance between
  // slots, both in 16-bit values. Interleaved stereo has step 2 and advance 64.
  const int32_t step = MpegDecoder::OutputStep(record, state);
  const int32_t advance = 32 * (record->instance.state.waveFormats != nullptr &&
                                        record->instance.state.waveFormats->channels > 0
                                    ? record->instance.state.waveFormats->channels
                                    : channels);
  int16_t* out = pcm;
  for (int group = 0; group < 12; ++group) {
    const int part = group / 4;
    float samples[3][2][32];
    // Subbands without an allocation and those above the limit are skipped below and must enter
    // the transform as zero.
    std::memset(samples, 0, sizeof samples);
    for (int sb = 0; sb < limit; ++sb) {
      for (int ch = 0; ch < channels; ++ch) {
        const MpegLayer2Entry* entry = allocation[ch][sb];
        if (entry == nullptr) continue;
        // Above the bound the second channel takes the first one's codes with its own scale.
        if (sb >= bound && ch == 1) continue;
        int32_t codes[3];
        int32_t rows[3];
        if (entry->kind > 0) {
          const uint32_t word = MpegDecoder::GetBits(state, entry->bits);
          // A 5-bit word can reach 31 although just 27 combinations exist, so damaged data is held
          // to the last entry instead of reading past the table.
          const uint8_t* levels = entry->kind == 3 ? g_tables.group3[word < 27 ? word : 26]
                                  : entry->kind == 5 ? g_tables.group5[word < 125 ? word : 124]
                                                     : g_tables.group9[word < 729 ? word : 728];
          const uint8_t* rowOf = entry->kind == 3 ? kRows3 : entry->kind == 5 ? kRows5 : kRows9;
          for (int i = 0; i < 3; ++i) {
            rows[i] = rowOf[levels[i]];
            // The row of a grouped level already holds its full value, sign included, so the code
            // is a plain factor of 1.
            codes[i] = 1;
          }
        } else {
          for (int i = 0; i < 3; ++i) {
            codes[i] = static_cast<int32_t>(MpegDecoder::GetBits(state, entry->bits)) + entry->kind;
            rows[i] = entry->bits;
          }
        }
        for (int i = 0; i < 3; ++i) {
          // With 7 levels, raw code 6 becomes 3; times 2/7 that is 6/7, and scale-factor index 3
          // multiplies it by 1.
          samples[i][ch][sb] = static_cast<float>(codes[i]) * g_tables.multipliers[rows[i]][scale[ch][sb][part]];
          if (sb >= bound && channels == 2)
            samples[i][1][sb] = static_cast<float>(codes[i]) * g_tables.multipliers[rows[i]][scale[1][sb][part]];
        }
      }
    }
    MpegDecoder::SynthesizeSlots(state, samples, 3, channels, out, step, advance);
    if (out != nullptr) out += 3 * advance;
  }
  // 36 slots of 32 samples at 2 bytes make 2304 bytes per channel. The count follows the frame's
  // own channels and is set even when pcm is null.
  if (byteCount != nullptr) *byteCount = static_cast<uint32_t>(channels) * 2304u;
  return kAudioOk;
}

}  // namespace

namespace MpegDecoder {

// May be called repeatedly and from several threads: one call builds the tables while the others
// wait for it.
int32_t InitTables() {
  std::call_once(g_tablesOnce, [] {
    // The window's full scale reaches the 16-bit range.
    BuildSynthesisTables(32768.0);
    SetWideVectors(true);
    InitLayer2Tables();
    InitLayer3Tables(32);
  });
  return kAudioOk;
}

// Asking for wide vectors is a request; the return value tells whether they are in use. The choice
// applies to the whole process, not to one record.
bool SetWideVectors(bool on) {
  const bool wide = on && __builtin_cpu_supports("avx");
  g_windowSums = wide ? MpegSynthesisAvx::WindowSums : WindowSumsSse2;
  g_avx = wide;
  SetLayer3WideVectors(wide);
  return wide;
}

// Replaces any earlier states, so their frame indexes are freed as well. streamCount keeps the
// value passed in, even 0, because DecodeHeader treats 0 as a plain stream whose channels must
// match the format; the number of states is at least 1.
int32_t AllocateStates(MpegCodecRecord* record, int32_t streams) {
  FreeStates(record);
  const size_t count = static_cast<size_t>(streams > 1 ? streams : 1);
  // The zero fill matters: Reset carries frameIndex over, and in a fresh block it must read as
  // null. The 15 spare bytes leave room to round up to a 16-byte boundary.
  void* block = GetAudioMemory().AllocateZeroed(count * sizeof(MpegDecoderState) + 15, __FILE__, __LINE__, 0);
  if (block == nullptr) return kAudioOutOfMemory;
  const uintptr_t aligned = (reinterpret_cast<uintptr_t>(block) + 15) & ~static_cast<uintptr_t>(15);
  record->fields.streamCount = streams;
  record->fields.decoderAllocation = block;
  record->fields.decoderStates = reinterpret_cast<MpegDecoderState*>(aligned);
  record->fields.current = record->fields.decoderStates;
  return Reset(record);
}

// Each state owns its frame index, so those go before the block that holds them. streamCount must
// still be the value the block was allocated with.
void FreeStates(MpegCodecRecord* record) {
  MpegCodecFields& own = record->fields;
  if (own.decoderStates != nullptr) {
    const int32_t count = own.streamCount > 1 ? own.streamCount : 1;
    for (int32_t i = 0; i < count; ++i) GetAudioMemory().Free(own.decoderStates[i].frameIndex, __FILE__, __LINE__);
  }
  // The unrounded address is the one to free; decoderStates may lie up to 15 bytes after it.
  GetAudioMemory().Free(own.decoderAllocation, __FILE__, __LINE__);
  own.decoderAllocation = nullptr;
  own.decoderStates = nullptr;
  own.current = nullptr;
}

// Clears the decoding history of each stream: ring, bit buffers, pending header and locked layer.
// The next frame therefore has its header parsed afresh and may be of either layer.
int32_t Reset(MpegCodecRecord* record) {
  MpegCodecFields& own = record->fields;
  if (own.decoderStates == nullptr) return kAudioOk;
  const int32_t count = own.streamCount > 1 ? own.streamCount : 1;
  for (int32_t i = 0; i < count; ++i) {
    MpegDecoderState& state = own.decoderStates[i];
    // The codec's frame index and what the VBR block gave outlive every reset (seeks read them).
    const uint32_t indexCount = state.frameIndexCount;
    uint32_t* index = state.frameIndex;
    unsigned char toc[sizeof state.toc];
    std::memcpy(toc, state.toc, sizeof toc);
    const uint8_t hasFrameCount = state.hasFrameCount;
    const uint8_t hasToc = state.hasToc;
    std::memset(static_cast<void*>(&state), 0, sizeof state);
    state.frameIndexCount = indexCount;
    state.frameIndex = index;
    std::memcpy(state.toc, toc, sizeof toc);
    state.hasFrameCount = hasFrameCount;
    state.hasToc = hasToc;
    state.previousFrameSize = -1;
    // WindowSlot steps back before it writes, so the first slot lands in block 0.
    state.ringPosition = 1;
    // These pointers lead into the state itself and must be set again after the clearing.
    state.synthesisAligned = &state.synthesis[0][0];
    state.readBuffer = state.frameBuffers[0];
  }
  return kAudioOk;
}

// With more than two output channels a stream fills its one or two places in a wider interleaved
// frame, so the step is the format's channel count.
int32_t OutputStep(const MpegCodecRecord* record, const MpegDecoderState& state) {
  const WaveFormatRecord* format = record->instance.state.waveFormats;
  if (format != nullptr && format->channels > 2) return format->channels;
  return state.channels;
}

// Callers that search for frames pass channels to learn the count; DecodeFrame passes null, which
// turns on the check against the format. Apart from headerWord and lockedLayer, the state is
// written after the last check, so a refused header leaves the previous frame's parameters in
// place.
int32_t DecodeHeader(MpegCodecRecord* record, const unsigned char* header, int32_t* sampleRate, int32_t* channels,
                     int32_t* frameSize) {
  MpegDecoderState& state = Current(record);
  const uint32_t word = static_cast<uint32_t>(header[0]) << 24 | header[1] << 16 | header[2] << 8 | header[3];
  state.headerWord = word;
  if ((word & 0xFFE00000u) != 0xFFE00000u) return kAudioUnsupported;
  int32_t lsf = 0;
  int32_t mpeg25 = 0;
  // Bits 20 and 19 give the version: 11 is MPEG 1, 10 is MPEG 2, 00 is MPEG 2.5, and 01 is
  // reserved and refused.
  if ((word & (1u << 20)) != 0) {
    lsf = (word & (1u << 19)) == 0 ? 1 : 0;
  } else {
    if ((word & (1u << 19)) != 0) return kAudioUnsupported;
    lsf = 1;
    mpeg25 = 1;
  }
  // The field counts backwards: 1 is layer III and 2 is layer II. Values 3 and 0 give 1 and 4,
  // which are refused.
  const int32_t layer = 4 - static_cast<int32_t>((word >> 17) & 3);
  if (layer != 2 && layer != 3) return kAudioUnsupported;
  // The first layer seen holds until Reset, so a chance sync pattern of the other layer is not
  // taken for a frame.
  if (state.lockedLayer == 0) state.lockedLayer = layer;
  else if (state.lockedLayer != layer) return kAudioUnsupported;
  const int32_t rateField = static_cast<int32_t>((word >> 10) & 3);
  if (rateField == 3) return kAudioUnsupported;
  const int32_t rateIndex = mpeg25 != 0 ? rateField + 6 : rateField + 3 * lsf;
  const int32_t rate = kSampleRates[rateIndex];
  const int32_t bitRateIndex = static_cast<int32_t>((word >> 12) & 15);
  const int32_t mode = static_cast<int32_t>((word >> 6) & 3);
  const int32_t modeExtension = static_cast<int32_t>((word >> 4) & 3);
  const int32_t frameChannels = mode == 3 ? 1 : 2;
  // Index 0 means a free bit rate, from which no frame size can be worked out, and 15 is invalid.
  if (bitRateIndex == 0 || bitRateIndex == 15) return kAudioUnsupported;
  const int32_t bitRate = kBitRates[lsf][layer - 2][bitRateIndex];
  if (layer == 2) {
    // Layer II forbids some pairs of bit rate and channel mode, which helps to reject false syncs.
    // When the container sets the framing this test is left out.
    if ((record->instance.flags & kMpegFlagContainerFraming) == 0) {
      if (mode == 3 ? bitRate >= 224 : (bitRate == 32 || bitRate == 48 || bitRate == 56 || bitRate == 80))
        return kAudioUnsupported;
    }
    if (mode != 1 && modeExtension != 0) return kAudioUnsupported;
  }
  const WaveFormatRecord* format = record->instance.state.waveFormats;
  if (channels == nullptr && record->fields.streamCount == 0 &&
      (format == nullptr || format->channels != frameChannels))
    return kAudioUnsupported;
  const int32_t padding = static_cast<int32_t>((word >> 9) & 1);
  int32_t dataSize = 0;
  const MpegLayer2Table* table = nullptr;
  if (layer == 2) {
    const int32_t choice = lsf != 0 ? 4 : kLayer2TableChoice[rateIndex][frameChannels - 1][bitRateIndex];
    table = &g_tables.layer2[choice];
    // Data bytes without the 4-byte header. 128 kbit/s at 44100 Hz gives 18432000 / 44100 = 417,
    // so 413 without padding.
    dataSize = bitRate * 144000 / rate + padding - 4;
  } else {
    // A layer III frame at a low sampling rate holds half the samples, so the rate is doubled: 64
    // kbit/s at 22050 Hz gives 208 - 4 = 204.
    dataSize = bitRate * 144000 / (rate << lsf) + padding - 4;
  }
  if (dataSize < kMpegMinFrameData || dataSize > kMpegMaxFrameData) return kAudioUnsupported;
  state.lowSampleRate = lsf;
  state.mpeg25 = mpeg25;
  state.layer = layer;
  state.crcPresent = (word & (1u << 16)) == 0 ? 1 : 0;
  state.bitRateIndex = bitRateIndex;
  state.sampleRateIndex = rateIndex;
  state.padding = padding;
  state.privateBit = static_cast<int32_t>((word >> 8) & 1);
  state.channelMode = mode;
  state.modeExtension = modeExtension;
  state.copyFlag = static_cast<int32_t>((word >> 3) & 1);
  state.homeFlag = static_cast<int32_t>((word >> 2) & 1);
  state.emphasis = static_cast<int32_t>(word & 3);
  state.channels = frameChannels;
  if (table != nullptr) {
    state.allocationTable = table;
    state.subbandLimit = table->subbandLimit;
    state.jointBound = mode == 1 ? 4 * modeExtension + 4 : table->subbandLimit;
  }
  state.frameDataSize = dataSize;
  // Tells DecodeFrame that this header has been read. The next frame passed there must be the one
  // the header belongs to.
  state.pendingFrameSize = dataSize;
  if (sampleRate != nullptr) *sampleRate = rate;
  if (channels != nullptr) *channels = frameChannels;
  if (frameSize != nullptr) {
    // Rounding affects just the size reported for stepping through the container; the state keeps
    // the exact one. It applies to the frame with its header: 413 becomes 432 - 4 = 428 for
    // multichannel and 414 when rounded to 2.
    int32_t reported = dataSize;
    if ((record->instance.flags & kMpegFlagContainerFraming) != 0) {
      if (format != nullptr && format->channels > 2) {
        if (state.previousFrameSize > reported) reported = state.previousFrameSize;
        reported = ((reported + 4 + 15) & ~15) - 4;
      } else if (layer == 3) {
        if ((record->instance.flags & kMpegFlagRoundTo2) != 0) reported = ((reported + 4 + 1) & ~1) - 4;
        else if ((record->instance.flags & kMpegFlagRoundTo4) != 0) reported = ((reported + 4 + 3) & ~3) - 4;
      }
    }
    *frameSize = reported;
  }
  return kAudioOk;
}

// Expects the frame from its header on. The table and the count go to the caller's pointers,
// either of which may be null, while the current state records which of them were present.
int32_t ReadVbrHeader(MpegCodecRecord* record, const unsigned char* frame, uint32_t frameBytes, unsigned char* toc,
                      uint32_t* frameCount) {
  // The VBR block's signature.
  static const unsigned char kTag[4] = {0x58, 0x69, 0x6E, 0x67};
  MpegDecoderState& state = Current(record);
  if (frameBytes < 4) return kAudioUnsupported;
  const bool mpeg1 = (frame[1] & 0x08) != 0;
  const bool mono = (frame[3] >> 6) == 3;
  // The block follows the 4-byte header and the layer III side information, which takes 32 or 17
  // bytes in MPEG 1 and 17 or 9 in the lower-rate versions, for stereo and mono.
  uint32_t at = mpeg1 ? (mono ? 21 : 36) : (mono ? 13 : 21);
  if (at + 8 > frameBytes || std::memcmp(frame + at, kTag, 4) != 0) return kAudioUnsupported;
  auto word = [&](uint32_t p) {
    return static_cast<uint32_t>(frame[p]) << 24 | frame[p + 1] << 16 | frame[p + 2] << 8 | frame[p + 3];
  };
  const uint32_t flags = word(at + 4);
  at += 8;
  if ((flags & 1) != 0) {
    if (at + 4 > frameBytes) return kAudioUnsupported;
    if (frameCount != nullptr) *frameCount = word(at);
    state.hasFrameCount = 1;
    at += 4;
  }
  // Flag 2 announces a four-byte field that is not used here but must be stepped over to reach the
  // table.
  if ((flags & 2) != 0) at += 4;
  if ((flags & 4) != 0) {
    if (at + 100 > frameBytes) return kAudioUnsupported;
    if (toc != nullptr) std::memcpy(toc, frame + at, 100);
    state.hasToc = 1;
  }
  return kAudioOk;
}

namespace {

// The ring and window half of a slot's synthesis, from its transformed values x[channel][32].
void WindowSlot(MpegDecoderState& state, const float (*transformed)[32], int32_t channels, int16_t* pcm,
                int32_t step) {
  // Moving backwards puts the newest block at p and older ones at p + 1 onwards, which is the
  // order the window sums expect. Both channels share this position, so it moves once per slot.
  state.ringPosition = (state.ringPosition - 1) & 15;
  const int32_t p = state.ringPosition;
  const float* window = g_tables.window;
  for (int ch = 0; ch < channels; ++ch) {
    float* ring = state.synthesisAligned + ch * 16 * 64;
    const float* x = transformed[ch];
    float* v = ring + p * 64;
    // v[0..15] = x[16..31], v[16] = 0, v[17..48] = -x[31..0], v[49..63] = -x[1..15], four at a time
    // (the sign flipped by its bit, as a negation flips it).
    const __m128 sign = _mm_set1_ps(-0.0f);
    for (int i = 0; i < 16; i += 4) _mm_storeu_ps(v + i, _mm_loadu_ps(x + 16 + i));
    v[16] = 0.0f;
    for (int j = 0; j < 32; j += 4) {
      // The shuffle reverses four values: j = 0 stores -x[31] to -x[28] in v[17] to v[20].
      const __m128 reversed = _mm_shuffle_ps(_mm_loadu_ps(x + 28 - j), _mm_loadu_ps(x + 28 - j), 0x1B);
      _mm_storeu_ps(v + 17 + j, _mm_xor_ps(reversed, sign));
    }
    for (int j = 0; j < 12; j += 4) _mm_storeu_ps(v + 49 + j, _mm_xor_ps(_mm_loadu_ps(x + 1 + j), sign));
    // The last three are done singly, since a store of four from v[61] would run past the block.
    for (int m = 61; m < 64; ++m) v[m] = -x[m - 48];
    // Without output the ring has still taken the slot, so dropped pre-roll frames prepare the
    // sound of those that follow.
    if (pcm == nullptr) continue;
    alignas(32) float sum[32];
    g_windowSums(ring, p, window, sum);
    ClipSlot(sum, pcm + ch, step);
  }
}

}  // namespace

// Transforms all slots first, then windows them one by one. Each slot advances pcm by advance
// values, and counts above kMpegMaxSlots or two channels are cut.
void SynthesizeSlots(MpegDecoderState& state, const float (*slots)[2][32], int32_t count, int32_t channels,
                     int16_t* pcm, int32_t step, int32_t advance) {
  if (count <= 0 || channels <= 0) return;
  count = count < kMpegMaxSlots ? count : kMpegMaxSlots;
  channels = channels < 2 ? channels : 2;
  // The transforms of four (slot, channel) pairs at a time, one in each lane: they do not depend on
  // the ring, which the slots then take in order.
  alignas(16) float transformed[kMpegMaxSlots][2][32];
  const int32_t total = count * channels;
  int32_t first = 0;
  // Eight pairs at a time while more than four are left; the rest four at a time.
  if (g_avx) {
    // A stereo layer II group has 3 * 2 = 6 pairs and takes one pass here with two idle lanes; 12
    // pairs take one pass and leave four for the loop below.
    for (; total - first > 4; first += 8) {
      const float* rows[8];
      float* outs[8];
      alignas(16) float spare[32];
      for (int32_t lane = 0; lane < 8; ++lane) {
        // Idle lanes repeat the last pair so that they read valid input, and their results go to
        // spare.
        const int32_t pair = first + lane < total ? first + lane : total - 1;
        rows[lane] = slots[pair / channels][pair % channels];
        outs[lane] = first + lane < total ? transformed[pair / channels][pair % channels] : spare;
      }
      MpegSynthesisAvx::TransformEight(g_tables.dctCosines, rows, outs);
    }
  }
  for (; first < total; first += 4) {
    const float* rows[4];
    for (int32_t lane = 0; lane < 4; ++lane) {
      const int32_t pair = first + lane < total ? first + lane : total - 1;
      rows[lane] = slots[pair / channels][pair % channels];
    }
    __m128 in[32];
    for (int n = 0; n < 32; n += 4) {
      __m128 r0 = _mm_loadu_ps(rows[0] + n), r1 = _mm_loadu_ps(rows[1] + n);
      __m128 r2 = _mm_loadu_ps(rows[2] + n), r3 = _mm_loadu_ps(rows[3] + n);
      // Turns four rows of one pair each into vectors that hold the same subband of four pairs, so
      // one transform serves all four.
      _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
      in[n] = r0;
      in[n + 1] = r1;
      in[n + 2] = r2;
      in[n + 3] = r3;
    }
    __m128 out[32];
    mpeg_dct::Dct<32>(g_tables.dctCosines, in, out);
    alignas(16) float lanes[4][32];
    for (int n = 0; n < 32; n += 4) {
      __m128 o0 = out[n], o1 = out[n + 1], o2 = out[n + 2], o3 = out[n + 3];
      _MM_TRANSPOSE4_PS(o0, o1, o2, o3);
      _mm_store_ps(lanes[0] + n, o0);
      _mm_store_ps(lanes[1] + n, o1);
      _mm_store_ps(lanes[2] + n, o2);
      _mm_store_ps(lanes[3] + n, o3);
    }
    for (int32_t lane = 0; lane < 4 && first + lane < total; ++lane) {
      const int32_t pair = first + lane;
      std::memcpy(transformed[pair / channels][pair % channels], lanes[lane], sizeof lanes[lane]);
    }
  }
  // Slots must go in time order, because each window sum reaches back over the 15 blocks before
  // it.
  for (int32_t s = 0; s < count; ++s) {
    WindowSlot(state, transformed[s], channels, pcm, step);
    if (pcm != nullptr) pcm += advance;
  }
}

// Takes a frame with its header and leaves the state ready for the next one. On failure byteCount
// stays 0.
int32_t DecodeFrame(MpegCodecRecord* record, const unsigned char* frame, uint32_t frameBytes, int16_t* pcm,
                    uint32_t* byteCount) {
  if (byteCount != nullptr) *byteCount = 0;
  if (record->fields.current == nullptr || frame == nullptr || frameBytes < 4) return kAudioInvalidArgument;
  MpegDecoderState& state = Current(record);
  if (state.pendingFrameSize == 0) {
    const int32_t result = DecodeHeader(record, frame, nullptr, nullptr, nullptr);
    if (result != kAudioOk) return result;
  }
  const int32_t size = state.pendingFrameSize;
  // The two buffers take turns, so the previous frame's bytes survive this copy; layer III frames
  // may begin their data in earlier frames.
  unsigned char* buffer = state.frameBuffers[state.bufferSelector];
  state.bufferSelector ^= 1;
  state.readBuffer = buffer;
  // Frame data starts behind a reserve of kMpegReservoirBytes, which leaves space in front for
  // carried-over data.
  state.bytePosition = static_cast<int32_t>(kMpegReservoirBytes);
  state.bitPosition = 0;
  const uint32_t available = frameBytes - 4 < static_cast<uint32_t>(size) ? frameBytes - 4 : static_cast<uint32_t>(size);
  std::memcpy(buffer + kMpegReservoirBytes, frame + 4, available);
  // A frame cut short is filled up with zeros, so reads beyond its end do not see bytes of an
  // older frame.
  std::memset(buffer + kMpegReservoirBytes + available, 0, kMpegFrameBufferBytes - kMpegReservoirBytes - available);
  // The 16-bit checksum is stepped over and not compared.
  if (state.crcPresent != 0) GetBits(state, 16);
  const int32_t result = state.layer == 2 ? DecodeLayer2(record, pcm, byteCount) : DecodeLayer3(record, pcm, byteCount);
  state.previousFrameSize = size;
  // Cleared after a failed decode too, so the next call parses its own header.
  state.pendingFrameSize = 0;
  return result;
}

}  // namespace MpegDecoder
