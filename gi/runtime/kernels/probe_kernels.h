// Light probe coefficients: every probe is a precomputed list of entries, each one input element with
// 4 (first order) or 9 (second order) coefficient bytes; a probe's harmonics are the coefficient-
// weighted sums of its entries' current colours. The probe blob (tag QXSH, version 30) is read
// through fixed-width fields at their offsets; the kernels trust it: ValidateProbeTransferData
// checks a blob once when it is loaded.
//
// Blob: tag, version, probeCount (u32), sourceCount (u16), 2 unused bytes; 16-byte probe records;
// sourceCount 16-byte source identifiers; sourceCount expected element counts minus one (u32, the
// array padded to 16 bytes); sourceCount 32-bit source slots written by BindProbeSources.
// Probe record: entryCount (u16), coefficientsPerEntry (u8), extraWords (u8), 2 unused bytes, the
// empty marker (u16, 0xFFFF), 4 unused bytes, dataOffset (u32, from the record). Probe data:
// coefficient bytes (padded to 16), the u16 scales (count rounded up to even), extraWords words,
// u32 element indices, u16 entry counts per source (entries grouped by source in source order).
#pragma once
#include <cstdint>

#include "gi/data/gi_data_validation.h"

constexpr uint32_t kGiProbeBlobVersion = 4;
constexpr uint32_t kGiProbeBlobProbeCount = 8;
constexpr uint32_t kGiProbeBlobSourceCount = 12;
constexpr uint32_t kGiProbeRecordBytes = 16;
constexpr uint32_t kGiProbeRecordEntryCount = 0;
constexpr uint32_t kGiProbeRecordCoefficients = 2;
constexpr uint32_t kGiProbeRecordExtraWords = 3;
constexpr uint32_t kGiProbeRecordMarker = 6;
constexpr uint32_t kGiProbeRecordDataOffset = 12;
constexpr uint16_t kGiProbeEmptyMarker = 0xFFFF;

// A source slot of the blob names the buffer the binding chose: none, the job's fallback buffer, or
// job.sources[s] (code s + 1). Codes, not addresses: the slots are 32 bits wide in the file layout.
constexpr uint32_t kGiProbeSlotNone = 0;
constexpr uint32_t kGiProbeSlotFallback = 0xFFFFFFFFu;

// Where the blob's tables lie, as offsets from its start (computed in 64 bits).
struct GiProbeBlobLayout {
  uint32_t probeCount;
  uint32_t sourceCount;
  uint64_t identifiers;
  uint64_t expectedCounts;
  uint64_t slots;
  uint64_t end;
};
GiProbeBlobLayout LayProbeBlob(const uint8_t* blob);

// The probe system record is the probe data object: words[0] probe count, words[1] data kind (4 or
// 9), words[2] the probe-data word, halves[0] the fast-kernels flag, slots[0] the probe blob,
// slots[2] the alternative probe data (kind 17 or 18).
inline uint32_t GiProbeCount(const GiShObject& system) { return system.words[0]; }
inline uint32_t GiProbeDataKind(const GiShObject& system) { return system.words[1]; }
inline uint32_t GiProbeDataWord(const GiShObject& system) { return system.words[2]; }
inline uint16_t GiProbeFastKernels(const GiShObject& system) { return system.halves[0]; }
inline uint8_t* GiProbeBlob(const GiShObject& system) { return static_cast<uint8_t*>(system.slots[0].blob); }
constexpr uint32_t kGiProbeKindOrder1 = 4;
constexpr uint32_t kGiProbeKindOrder2 = 9;

// Input lighting buffers are texel buffers (gi/data/gi_texel_buffer.h): format 0 four floats, 1 four
// halves, any other reads as zero vectors.
struct ProbeKernelJob {
  const GiShObject* system;
  const uint8_t* const* sources;  // one per source of the blob
  const uint8_t* fallbackSource;  // for sources whose identifier in the blob is the null identifier
  int32_t count;
  const int32_t* probeIndex;
  float* const* floatOut;  // 12 floats per probe (first order) or 27 (second order); channel-major
  float scale;             // of the byte form
  uint8_t* const* byteOut;  // 12 bytes per probe, first order only

  // Zeroes every field but scale, which takes the default.
  static void Init(ProbeKernelJob* job);
};

// Codes of BindProbeSource.
constexpr int32_t kGiProbeBound = 0;
constexpr int32_t kGiProbeIdentifierMismatch = 1;
constexpr int32_t kGiProbeFallbackCountMismatch = 2;

// One source: takes the fallback when the blob's identifier is null and stores the choice in slot;
// a null buffer binds nothing. 1 when the buffer's identifier differs; on an element-count mismatch
// the slot is cleared, and it is 2 when the buffer is the fallback (0 otherwise).
int32_t BindProbeSource(const uint8_t* identifier, const uint8_t* fallbackBuffer, const uint8_t* jobBuffer,
                        uint32_t storedCount, uint32_t sourceIndex, uint8_t* slot);
// Binds every source of the blob in order; false after one severity-16 report naming argumentName.
bool BindProbeSources(uint8_t* blob, const ProbeKernelJob& job, const char* argumentName);

// Compute the job's probes in order: true when all were, false at the first index outside
// [0, probeCount) (the probes before it keep their results). The fast forms run with denormals
// flushed and restore the caller's floating-point control on return.
bool ProjectProbesOrder1(const ProbeKernelJob& job);
bool ProjectProbesOrder1Fast(const ProbeKernelJob& job);
bool ProjectProbesOrder2(const ProbeKernelJob& job);
bool ProjectProbesOrder2Fast(const ProbeKernelJob& job);

// Whether the probe has no data; false with a severity-16 report for an index outside the system's
// probe count, data failing their check, or no probe data of a known kind.
bool IsProbeEmpty(int32_t index, const GiShObject* system);
// The probe's extra words, or null (no probe data, a probe marked empty, an unknown kind). The
// index is the caller's to check; debug builds assert it.
const uint8_t* GetProbeExtraWords(int32_t index, const GiShObject* system);

// The load-time check of a probe blob of `bytes` bytes whose sources hold sourceElementCounts
// elements: header, records, data and arrays inside the blob, element indices below their source's
// count, per-source entry counts summing to each probe's entry count, 4 or 9 coefficients. False
// with one severity-16 report at the first fault.
bool ValidateProbeTransferData(const uint8_t* blob, uint64_t bytes, const uint32_t* sourceElementCounts);
