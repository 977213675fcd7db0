/*
 * Turns precomputed light probe entries and current input colours into harmonic coefficients, and
 * also checks the probe blob and answers queries about single probes. ValidateProbeTransferData
 * comes first, because the sums follow the blob's offsets and element indices without testing
 * them. BindProbeSources then writes a code for each source into the blob's slots, and the
 * projection functions turn those codes back into buffers while SumProbe walks the entries.
 * LayProbeBlob and LayProbe compute the offsets that all these steps share, so a change to the
 * file layout belongs there.
 */
#include "gi/runtime/kernels/probe_kernels.h"

#include <cassert>
#include <cmath>
#include <cstring>

#include <emmintrin.h>

#include "gi/data/gi_texel_buffer.h"
#include "gi/runtime/kernels/texel_formats.h"
#include "gi/runtime/kernels/transfer_block.h"
#include "gi/runtime/platform/gi_float_control.h"
#include "gi/runtime/platform/gi_report.h"

namespace {

// Assembling values byte by byte fixes the order as lowest byte first and lets a field lie at any
// address, aligned or not.
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
// Works only for alignments that are powers of two; 36 aligned to 16 gives 48, and 48 stays 48.
uint64_t AlignUp(uint64_t value, uint64_t alignment) { return (value + alignment - 1) & ~(alignment - 1); }

// Where one probe's arrays lie, as offsets from the blob's start.
struct ProbeLayout {
  uint32_t entryCount, coefficients, extraWords;
  bool empty;
  // These are 64-bit so that adding up 32-bit offsets from an unchecked blob cannot wrap;
  // validation compares end with the blob size and needs the true sum.
  uint64_t record, bytes, scales, extra, elements, perSource, end;
};

// Each array starts where the previous one ends. For 10 entries of 9 coefficients the 90
// coefficient bytes are padded to 96, the 9 scales take 20 bytes, then come the extra words, 40
// bytes of element indices and the per-source counts. The record is read here, so it must already
// be known to lie inside the blob.
ProbeLayout LayProbe(const uint8_t* blob, uint32_t probe, uint32_t sourceCount) {
  ProbeLayout l{};
  // The blob header takes the first 16 bytes, the size of one record, so probe 0 has its record at
  // byte 16.
  l.record = kGiProbeRecordBytes * (uint64_t(probe) + 1);
  const uint8_t* r = blob + l.record;
  l.entryCount = U16(r + kGiProbeRecordEntryCount);
  l.coefficients = r[kGiProbeRecordCoefficients];
  l.extraWords = r[kGiProbeRecordExtraWords];
  l.empty = U16(r + kGiProbeRecordMarker) == kGiProbeEmptyMarker;
  l.bytes = l.record + U32(r + kGiProbeRecordDataOffset);
  l.scales = l.bytes + AlignUp(uint64_t(l.entryCount) * l.coefficients, 16);
  l.extra = l.scales + 2 * AlignUp(l.coefficients, 2);
  l.elements = l.extra + 4ull * l.extraWords;
  l.perSource = l.elements + 4ull * l.entryCount;
  l.end = l.perSource + 2ull * sourceCount;
  return l;
}

// The buffer a slot names.
const uint8_t* SlotBuffer(const ProbeKernelJob& job, uint32_t code) {
  if (code == kGiProbeSlotNone) return nullptr;
  if (code == kGiProbeSlotFallback) return job.fallbackSource;
  return job.sources != nullptr ? job.sources[code - 1] : nullptr;
}

// Counts whole elements after the header. Other formats and sizes below the header give 0, which
// can never match in BindProbeSource, where the expected count is at least 1.
uint64_t BufferElementCount(const uint8_t* buffer) {
  const int32_t format = GiTexelBuffer::Format(buffer);
  if (format != 0 && format != 1) return 0;
  const int64_t bytes = GiTexelBuffer::ByteSize(buffer);
  if (bytes < int64_t{kGiTexelBufferHeaderBytes}) return 0;
  return uint64_t(bytes - kGiTexelBufferHeaderBytes) / BytesPerTexel(format);
}

__m128 LoadElement(const uint8_t* buffer, uint32_t index) {
  return gi_transfer::ReadInputElement(buffer + kGiTexelBufferHeaderBytes, U32(buffer + kGiTexelBufferElementFormat), index);
}

// The per-entry coefficient weights: (byte - offset) x scale x factor, four at a time.
struct CoefficientScales {
  __m128 lanes[3];  // coefficients 0-3, 4-7, 8-11 (zero past the count)
};

// The scales are converted once per probe. Slots past the count stay zero, which cancels whatever
// stray bytes a last, partly filled group loads.
CoefficientScales LoadScales(const uint8_t* scales, uint32_t coefficients) {
  float s[12] = {};
  for (uint32_t j = 0; j < coefficients && j < 12; ++j) s[j] = float(U16(scales + 2ull * j)) * kGiProbeCoefficientFactor;
  return {{_mm_loadu_ps(s), _mm_loadu_ps(s + 4), _mm_loadu_ps(s + 8)}};
}

// The lowest of the four bytes lands in lane 0, so coefficient order is kept.
__m128 BytesToFloats(uint32_t fourBytes) {
  const __m128i b = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int(fourBytes)), _mm_setzero_si128()),
                                       _mm_setzero_si128());
  return _mm_sub_ps(_mm_cvtepi32_ps(b), _mm_set1_ps(kGiProbeCoefficientOffset));
}

// Accumulators: lanes of coefficients, per colour, groups of four coefficients.
struct ProbeSums {
  __m128 channel[3][3];
};

// One entry into the sums: lane by lane, as the scalar form does (a_j, then colour x a_j, then add).
inline void AddEntry(ProbeSums& sums, __m128 element, const uint8_t* bytes, uint32_t groups,
                     const CoefficientScales& scales) {
  // Only the first three components are used; the element's fourth adds nothing to the sums.
  alignas(16) float e[4];
  _mm_store_ps(e, element);
  const __m128 r = _mm_set1_ps(e[0]), g = _mm_set1_ps(e[1]), b = _mm_set1_ps(e[2]);
  for (uint32_t k = 0; k < groups; ++k) {
    uint32_t four = 0;
    std::memcpy(&four, bytes + 4 * k, 4);
    const __m128 a = _mm_mul_ps(BytesToFloats(four), scales.lanes[k]);
    sums.channel[0][k] = _mm_add_ps(sums.channel[0][k], _mm_mul_ps(r, a));
    sums.channel[1][k] = _mm_add_ps(sums.channel[1][k], _mm_mul_ps(g, a));
    sums.channel[2][k] = _mm_add_ps(sums.channel[2][k], _mm_mul_ps(b, a));
  }
}

// The sums of one probe. Entry coefficient bytes are read four at a time: a 9-coefficient entry's
// last group reads 3 bytes past it, which lie in the padding or the scales that follow (inside the
// checked blob) and meet zero scales.
void SumProbe(const ProbeKernelJob& job, const uint8_t* blob, const ProbeLayout& l, uint32_t sourceCount,
              bool fourPerStep, ProbeSums* sums) {
  // An empty probe leaves with these zeros, so its outputs are still written, as zero light.
  std::memset(sums, 0, sizeof *sums);
  if (l.empty) return;
  const uint32_t c = l.coefficients;
  // 4 coefficients give one group and 9 give three. The cap of 3 matches the size of the lanes and
  // channel arrays.
  const uint32_t groups = (c + 3) / 4 > 3 ? 3 : (c + 3) / 4;
  const CoefficientScales scales = LoadScales(blob + l.scales, c);
  const uint8_t* slots = blob + LayProbeBlob(blob).slots;
  // One entry counter runs across all sources, because the entries are stored grouped in source
  // order.
  uint32_t e = 0;
  for (uint32_t s = 0; s < sourceCount; ++s) {
    const uint32_t n = U16(blob + l.perSource + 2ull * s);
    const uint8_t* buffer = SlotBuffer(job, U32(slots + 4ull * s));
    // An unbound source adds no light, but its entries must still be stepped over. With counts 3,
    // 5 and 2 and the second source unbound, the third must start at entry 8; without the step it
    // would read the second source's indices.
    if (buffer == nullptr) {
      e += n;
      continue;
    }
    const uint32_t last = e + n;
    if (fourPerStep && c == 4) {
      // Four entries' bytes are one 16-byte row; their elements are read ahead of the sums.
      for (; e + 4 <= last; e += 4) {
        // The row offset of 4 bytes per entry holds only for 4 coefficients, hence the test on c
        // above.
        const uint8_t* row = blob + l.bytes + 4ull * e;
        const uint8_t* indices = blob + l.elements + 4ull * e;
        const __m128 e0 = LoadElement(buffer, U32(indices)), e1 = LoadElement(buffer, U32(indices + 4));
        const __m128 e2 = LoadElement(buffer, U32(indices + 8)), e3 = LoadElement(buffer, U32(indices + 12));
        AddEntry(*sums, e0, row, 1, scales);
        AddEntry(*sums, e1, row + 4, 1, scales);
        AddEntry(*sums, e2, row + 8, 1, scales);
        AddEntry(*sums, e3, row + 12, 1, scales);
      }
    }
    // Finishes what the step of four left over, 2 entries of 10 for instance, and handles all
    // entries when that path is not taken.
    for (; e < last; ++e) {
      AddEntry(*sums, LoadElement(buffer, U32(blob + l.elements + 4ull * e)), blob + l.bytes + uint64_t(e) * c, groups,
               scales);
    }
  }
}

// Channels follow each other without gaps: with 9 per channel, green starts at float 9, and lanes
// 9 to 11 of each channel are dropped. perChannel may not exceed 12.
void StoreCoefficients(const ProbeSums& sums, uint32_t perChannel, float* out) {
  for (int ch = 0; ch < 3; ++ch) {
    alignas(16) float lanes[12];
    for (int k = 0; k < 3; ++k) _mm_store_ps(lanes + 4 * k, sums.channel[ch][k]);
    std::memcpy(out + ch * perChannel, lanes, perChannel * sizeof(float));
  }
}

// The first-order byte form of one channel. A zero first coefficient gives zero ratio lanes.
template <bool kFast>
void StoreChannelBytes(__m128 v, float scale, uint8_t* out) {
  v = _mm_mul_ps(v, _mm_mul_ps(_mm_set1_ps(scale), _mm_loadu_ps(kGiProbeByteK0)));
  alignas(16) float lanes[4];
  _mm_store_ps(lanes, v);
  const float c0 = lanes[0];
  // The first coefficient is clamped and stored as its square root, which gives dark values more
  // of the byte's range. The other three are stored as ratios to it, so they do not depend on the
  // probe's brightness.
  const __m128 root = _mm_sqrt_ss(_mm_min_ss(_mm_max_ss(_mm_set_ss(c0), _mm_setzero_ps()), _mm_set_ss(kGiProbeByteClamp)));
  __m128 inverse;
  if (kFast) {
    // The hardware estimate is refined by one Newton-Raphson step, x(2 - dx), which is cheaper
    // than a division but not bit-identical to it. The fast and plain byte outputs may therefore
    // differ slightly.
    const __m128 d = _mm_set1_ps(c0);
    const __m128 estimate = _mm_rcp_ps(d);
    inverse = _mm_mul_ps(estimate, _mm_sub_ps(_mm_set1_ps(2.0f), _mm_mul_ps(d, estimate)));
  } else {
    inverse = _mm_div_ps(_mm_set1_ps(1.0f), _mm_set1_ps(c0));
  }
  // c0 == 0 (a probe without data or light): the ratios are defined as 0.
  const __m128 nonZero = _mm_cmpneq_ps(_mm_set1_ps(c0), _mm_setzero_ps());
  // Dividing by zero leaves infinities or NaNs in the product; the bitwise AND with an all-zero
  // mask turns them into plain zeros, which a multiplication could not do.
  __m128 ratios = _mm_and_ps(_mm_mul_ps(v, inverse), nonZero);
  // Lane 0 held the first coefficient divided by itself, which carries no information, so the root
  // takes its place.
  v = _mm_move_ss(ratios, root);
  v = _mm_add_ps(v, _mm_loadu_ps(kGiProbeByteOffset));
  // The operand order matters: _mm_max_ps returns its second operand when the first is NaN, so a
  // NaN becomes 0 before the integer conversion.
  v = _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(kGiProbeByteUpper));
  v = _mm_add_ps(_mm_mul_ps(v, _mm_set1_ps(kGiProbeByteScale)), _mm_set1_ps(kGiProbeByteRounding));
  __m128i bytes = _mm_cvttps_epi32(v);
  if (kFast) {
    // Packs with saturation from 32 to 16 to 8 bits and stores all four bytes at once. The other
    // branch keeps the low byte of each integer; for values from 0 to 255 both give the same
    // bytes.
    bytes = _mm_packus_epi16(_mm_packs_epi32(bytes, _mm_setzero_si128()), _mm_setzero_si128());
    const uint32_t word = uint32_t(_mm_cvtsi128_si32(bytes));
    std::memcpy(out, &word, 4);
  } else {
    alignas(16) int32_t ints[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(ints), bytes);
    for (int i = 0; i < 4; ++i) out[i] = uint8_t(ints[i]);
  }
}

// kFast selects both the four-entry step in SumProbe and the estimated reciprocal in
// StoreChannelBytes.
template <bool kFast>
bool Order1(const ProbeKernelJob& job) {
  const uint8_t* blob = GiProbeBlob(*job.system);
  const GiProbeBlobLayout b = LayProbeBlob(blob);
  for (int32_t k = 0; k < job.count; ++k) {
    const int32_t p = job.probeIndex[k];
    // The sign is tested before the cast, since a negative index would turn into a large unsigned
    // number.
    if (p < 0 || uint32_t(p) >= b.probeCount) return false;
    ProbeSums sums;
    SumProbe(job, blob, LayProbe(blob, uint32_t(p), b.sourceCount), b.sourceCount, kFast, &sums);
    // Either output may be null. The byte form is computed from the sums, not from the stored
    // floats, so it does not need floatOut.
    if (job.floatOut != nullptr) StoreCoefficients(sums, 4, job.floatOut[k]);
    if (job.byteOut != nullptr) {
      for (int ch = 0; ch < 3; ++ch) StoreChannelBytes<kFast>(sums.channel[ch][0], job.scale, job.byteOut[k] + 4 * ch);
    }
  }
  return true;
}

// Unlike Order1, this needs floatOut for each probe and has no byte form.
bool Order2(const ProbeKernelJob& job) {
  const uint8_t* blob = GiProbeBlob(*job.system);
  const GiProbeBlobLayout b = LayProbeBlob(blob);
  // Coefficient 0 as summed; band 1; band 2 in its three groups.
  const __m128 f0 = _mm_setr_ps(1.0f, kGiProbeBand1Factor, kGiProbeBand1Factor, kGiProbeBand1Factor);
  // Covers coefficients 4 to 7, so coefficient 6 gets its own factor, and coefficient 8 follows in
  // f2. The zeros in f2 fall on lanes that are not stored.
  const __m128 f1 = _mm_setr_ps(kGiProbeBand2FactorA, kGiProbeBand2FactorA, kGiProbeBand2FactorB, kGiProbeBand2FactorA);
  const __m128 f2 = _mm_setr_ps(kGiProbeBand2FactorC, 0.0f, 0.0f, 0.0f);
  for (int32_t k = 0; k < job.count; ++k) {
    const int32_t p = job.probeIndex[k];
    if (p < 0 || uint32_t(p) >= b.probeCount) return false;
    ProbeSums sums;
    SumProbe(job, blob, LayProbe(blob, uint32_t(p), b.sourceCount), b.sourceCount, false, &sums);
    for (auto& channel : sums.channel) {
      channel[0] = _mm_mul_ps(channel[0], f0);
      channel[1] = _mm_mul_ps(channel[1], f1);
      channel[2] = _mm_mul_ps(channel[2], f2);
    }
    StoreCoefficients(sums, 9, job.floatOut[k]);
  }
  return true;
}

// Returning false lets a check report and leave in one statement. Arguments are widened to match
// the %llu in the patterns.
bool Fail(const char* pattern, uint64_t a = 0, uint64_t b = 0) {
  GiReport(kGiSeverityError, pattern, static_cast<unsigned long long>(a), static_cast<unsigned long long>(b));
  return false;
}

}  // namespace

// For 3 probes and 5 sources the identifiers start at byte 64, the expected counts at 144, the
// slots at 176 (20 bytes padded to 32) and the tables end at 196. The 16-byte header must be
// readable before this is called.
GiProbeBlobLayout LayProbeBlob(const uint8_t* blob) {
  GiProbeBlobLayout l{};
  l.probeCount = U32(blob + kGiProbeBlobProbeCount);
  l.sourceCount = U16(blob + kGiProbeBlobSourceCount);
  l.identifiers = kGiProbeRecordBytes * (uint64_t(l.probeCount) + 1);
  l.expectedCounts = l.identifiers + 16ull * l.sourceCount;
  l.slots = l.expectedCounts + AlignUp(4ull * l.sourceCount, 16);
  l.end = l.slots + 4ull * l.sourceCount;
  return l;
}

void ProbeKernelJob::Init(ProbeKernelJob* job) {
  *job = ProbeKernelJob{};
  job->scale = kGiProbeDefaultScale;
}

int32_t BindProbeSource(const uint8_t* identifier, const uint8_t* fallbackBuffer, const uint8_t* jobBuffer,
                        uint32_t storedCount, uint32_t sourceIndex, uint8_t* slot) {
  GiHashKey expected;
  std::memcpy(expected.bytes, identifier, 16);
  const bool fallback = expected.IsZero();
  const uint8_t* buffer = fallback ? fallbackBuffer : jobBuffer;
  // The slot is written even when there is no buffer, so a code left by an earlier binding does
  // not survive.
  PutU32(slot, buffer == nullptr ? kGiProbeSlotNone : fallback ? kGiProbeSlotFallback : sourceIndex + 1);
  if (buffer == nullptr) return kGiProbeBound;
  if (!(GiTexelBuffer::Key(buffer) == expected)) return kGiProbeIdentifierMismatch;
  // The blob stores the count minus one, so a stored 99 asks for 100 elements. Adding in 64 bits
  // keeps the largest stored value from wrapping to 0.
  if (BufferElementCount(buffer) != uint64_t(storedCount) + 1) {
    PutU32(slot, kGiProbeSlotNone);
    // A job buffer of the wrong size merely leaves its source dark and binding goes on, whereas a
    // fallback of the wrong size stops it.
    return fallback ? kGiProbeFallbackCountMismatch : kGiProbeBound;
  }
  return kGiProbeBound;
}

// The codes live in the blob itself, so it must be writable, and a later binding replaces them:
// project one job before binding the next to the same blob. After a false result the slots are
// only partly updated and must not be used for projection.
bool BindProbeSources(uint8_t* blob, const ProbeKernelJob& job, const char* argumentName) {
  const char* name = argumentName != nullptr ? argumentName : kGiDefaultOperationName;
  const GiProbeBlobLayout l = LayProbeBlob(blob);
  for (uint32_t s = 0; s < l.sourceCount; ++s) {
    const uint8_t* jobBuffer = job.sources != nullptr ? job.sources[s] : nullptr;
    const int32_t code = BindProbeSource(blob + l.identifiers + 16ull * s, job.fallbackSource, jobBuffer,
                                         U32(blob + l.expectedCounts + 4ull * s), s, blob + l.slots + 4ull * s);
    if (code == kGiProbeIdentifierMismatch) {
      GiReport(kGiSeverityError, "%s: input lighting buffer %u does not carry the identifier the probes expect", name, s);
      return false;
    }
    if (code == kGiProbeFallbackCountMismatch) {
      GiReport(kGiSeverityError, "%s: the fallback input lighting buffer has another element count than source %u",
               name, s);
      return false;
    }
  }
  return true;
}

bool ProjectProbesOrder1(const ProbeKernelJob& job) { return Order1<false>(job); }
bool ProjectProbesOrder1Fast(const ProbeKernelJob& job) {
  // The scope object has a name so that it lives until the kernel has returned; an unnamed
  // temporary would restore the caller's settings before the kernel ran.
  GiFloatControlScope control;
  return Order1<true>(job);
}
bool ProjectProbesOrder2(const ProbeKernelJob& job) { return Order2(job); }
// Runs the same kernel as the plain form; only the floating-point control differs.
bool ProjectProbesOrder2Fast(const ProbeKernelJob& job) {
  GiFloatControlScope control;
  return Order2(job);
}

// False can mean either a probe with data or a failed query, and only the report tells them apart.
bool IsProbeEmpty(int32_t index, const GiShObject* system) {
  if (system == nullptr) {
    GiReport(kGiSeverityError, "IsProbeEmpty: the probe system is null");
    return false;
  }
  if (index < 0 || uint32_t(index) >= GiProbeCount(*system)) {
    GiReport(kGiSeverityError, "IsProbeEmpty: probe %d is outside the system's %u probes", index, GiProbeCount(*system));
    return false;
  }
  // The blob in the first slot takes precedence; the third slot is consulted only when there is
  // none.
  if (GiProbeBlob(*system) != nullptr) {
    if (!ValidateBlobKindSH(system, kGiShFirstSlot, "IsProbeEmpty")) return false;
    return U16(GiProbeBlob(*system) + kGiProbeRecordBytes * (uint64_t(index) + 1) + kGiProbeRecordMarker) ==
           kGiProbeEmptyMarker;
  }
  const GiDataSlot& alternative = system->slots[2];
  if (alternative.blob != nullptr) {
    if (!ValidateBlobKindSH(system, kGiShThirdSlot, "IsProbeEmpty")) return false;
    if (alternative.kind == kGiDataKindProbeMatrix) {
      const uint8_t* data = static_cast<const uint8_t*>(alternative.blob);
      // The marks, one byte per probe, follow the header and the padded matrix. With 3 by 5 the 15
      // cells round up to 16, or 64 bytes, so the mark of probe 2 is at byte 16 + 64 + 2 = 82.
      const uint64_t cells = AlignUp(uint64_t(U32(data + 8)) * U32(data + 12), 4);
      return data[16 + 4 * cells + uint64_t(index)] == 0xFF;
    }
  }
  GiReport(kGiSeverityError, "IsProbeEmpty: the system has no probe data of a kind that marks empty probes");
  return false;
}

// The returned pointer refers into the system's own data and carries no length, so it lasts only
// as long as that data does.
const uint8_t* GetProbeExtraWords(int32_t index, const GiShObject* system) {
  assert(system != nullptr && index >= 0 && (GiProbeCount(*system) == 0 || uint32_t(index) < GiProbeCount(*system)));
  if (GiProbeDataWord(*system) == 0) return nullptr;
  const uint8_t* blob = GiProbeBlob(*system);
  if (blob != nullptr) {
    const ProbeLayout l = LayProbe(blob, uint32_t(index), LayProbeBlob(blob).sourceCount);
    return l.empty ? nullptr : blob + l.extra;
  }
  const GiDataSlot& alternative = system->slots[2];
  if (alternative.blob != nullptr) {
    const uint8_t* data = static_cast<const uint8_t*>(alternative.blob);
    // Both kinds store a fixed number of words per probe. With 3 words, probe 2 starts at byte 20
    // + 24 = 44 in a grid and at 16 + 24 = 40 in a matrix.
    if (alternative.kind == kGiDataKindProbeGrid) return data + 20 + 4ull * uint64_t(index) * U16(data + 10);
    if (alternative.kind == kGiDataKindProbeMatrix) return data + 16 + 4ull * uint64_t(index) * U32(data + 8);
    GiReport(kGiSeverityError, "GetProbeExtraWords: probe data of kind %u hold no extra words", alternative.kind);
    return nullptr;
  }
  GiReport(kGiSeverityError, "GetProbeExtraWords: the system has no probe data");
  return nullptr;
}

bool ValidateProbeTransferData(const uint8_t* blob, uint64_t bytes, const uint32_t* sourceElementCounts) {
  // The size test must come first, because the tag, version and counts are read from these 16
  // bytes.
  if (blob == nullptr || bytes < kGiProbeRecordBytes) return Fail("probe data: %llu bytes hold no header", bytes);
  if (U32(blob) != kGiTagQxsh) return Fail("probe data: the blob does not carry the QXSH tag");
  if (U32(blob + kGiProbeBlobVersion) != kGiDataVersionSh)
    return Fail("probe data: version %llu, expected 30", U32(blob + kGiProbeBlobVersion));
  const GiProbeBlobLayout b = LayProbeBlob(blob);
  // The records lie in front of these tables, so this one comparison makes both readable in the
  // loop below.
  if (b.end > bytes) return Fail("probe data: the tables end at %llu, past the blob's %llu bytes", b.end, bytes);
  if (b.sourceCount > 0 && sourceElementCounts == nullptr) return Fail("probe data: no source element counts given");
  for (uint32_t p = 0; p < b.probeCount; ++p) {
    const uint8_t* r = blob + kGiProbeRecordBytes * (uint64_t(p) + 1);
    // Empty probes need no further check, since SumProbe returns before it reads their data.
    if (U16(r + kGiProbeRecordMarker) == kGiProbeEmptyMarker) continue;
    const ProbeLayout l = LayProbe(blob, p, b.sourceCount);
    if (l.coefficients != 4 && l.coefficients != 9)
      return Fail("probe data: probe %llu has %llu coefficients per entry, not 4 or 9", p, l.coefficients);
    // The arrays are laid out in ascending order, so checking the end of the last one covers them
    // all.
    if (l.end > bytes) return Fail("probe data: the data of probe %llu end at %llu, past the blob", p, l.end);
    // Binding writes the source slots after this check: a probe whose entries lay over them would
    // read the slot codes as element indices that were never checked.
    const uint64_t slotsEnd = b.slots + 4ull * b.sourceCount;
    // Two half-open ranges overlap when each starts before the other ends. With slots at 176 to
    // 196, data from 190 to 300 are refused and data starting at 196 pass.
    if (b.sourceCount > 0 && l.bytes < slotsEnd && b.slots < l.end)
      return Fail("probe data: the data of probe %llu overlap the source slots", p);
    uint64_t e = 0;
    for (uint32_t s = 0; s < b.sourceCount; ++s) {
      const uint32_t n = U16(blob + l.perSource + 2ull * s);
      // Tested before the indices are read, so the inner loop stays inside the element array.
      if (e + n > l.entryCount) return Fail("probe data: the per-source counts of probe %llu pass its %llu entries", p, l.entryCount);
      uint64_t limit = uint64_t(U32(blob + b.expectedCounts + 4ull * s)) + 1;
      // The smaller of the blob's count and the caller's count is the limit: a stored 99 with a
      // buffer of 80 elements allows indices 0 to 79.
      if (sourceElementCounts[s] < limit) limit = sourceElementCounts[s];
      for (uint64_t i = e; i < e + n; ++i) {
        const uint32_t element = U32(blob + l.elements + 4 * i);
        if (element >= limit) return Fail("probe data: element %llu of probe %llu is past its source's count", element, p);
      }
      e += n;
    }
    // Counts that fall short are refused too: 4 and 5 for a probe of 10 entries would leave one
    // entry without a source.
    if (e != l.entryCount)
      return Fail("probe data: the per-source counts of probe %llu sum to %llu, not its entry count", p, e);
  }
  return true;
}
