/*
 * Answers size, count and key queries about GI data objects by reading words at fixed byte offsets
 * in their blobs. Functions that read a blob first run the matching validator, which reports and
 * refuses, so the offset reads below rely on its null, kind and tag tests. Byte sizes built from
 * stored counts are computed in 64 bits and narrowed through GiFitSize. The direction-block
 * functions have an order: ask for the size, set up the cache in a block of that size, then
 * combine, which refuses a cache without the QXVS tag.
 */
#include "gi/data/gi_data_queries.h"

#include <cstdint>
#include <cstring>

#include "gi/data/gi_data_constants.h"
#include "gi/data/gi_data_validation.h"
#include "gi/data/gi_texel_buffer.h"
#include "gi/runtime/kernels/direction_cell_blend.h"
#include "gi/runtime/kernels/direction_cells.h"
#include "gi/runtime/platform/gi_report.h"

namespace {

// The copy keeps the read legal at any alignment. The blob must be non-null and reach offset + 4
// bytes, so callers validate the object first.
uint32_t BlobWord(const GiDataSlot& slot, int offset) {
  uint32_t word;
  std::memcpy(&word, static_cast<const uint8_t*>(slot.blob) + offset, sizeof word);
  return word;
}

}  // namespace

// Negative input is refused like an oversized one, so a caller that already knows its result is
// too large can pass -1 to get the report. INT32_MAX itself still fits.
int32_t GiFitSize(int64_t bytes, const char* operation) {
  if (bytes >= 0 && bytes <= INT32_MAX) return static_cast<int32_t>(bytes);
  GiReport(kGiSeverityError, "%s: the size does not fit 32 bits", operation);
  return -1;
}

int32_t GiSgGetClusterTableSize(const GiSgObject* object) {
  if (!ValidateBlobKindSG(object, "GiSgGetClusterTableSize")) return -1;
  // The count is widened before the multiplication, so no 32-bit count can wrap it. 100 clusters
  // give 1604 bytes.
  return GiFitSize(16 * int64_t{BlobWord(object->slots[0], 8)} + 4, "GiSgGetClusterTableSize");
}

int32_t GiScGetCubeWorkSize(const GiScObject* object) {
  // The companion is not demanded: only header words and, if present, the QXSC blob are read.
  if (!ValidateBlobKindSC(object, "GiScGetCubeWorkSize", false)) return -1;
  // For a = 64 this is 4096 / 4 = 1024 texels a face, and 1024 * 96 = 98304 bytes for six faces at
  // 16 bytes a texel. For a = 1 the division gives 0, which the next line raises to 1.
  int64_t texels = int64_t{object->a} * object->a / 4;
  if (texels < 1) texels = 1;
  // a * a / 4 can reach 2^60, and 96 times that would overflow even 64 bits, so the bound comes
  // before the multiplication.
  if (texels > INT32_MAX) return GiFitSize(-1, "GiScGetCubeWorkSize");
  int64_t bytes = texels * 96;
  if (GiSlotFilled(object->slots[0])) {
    const int64_t keys = BlobWord(object->slots[0], 12);
    // 5 keys take 40 bytes, rounded up to 48; with b = 2 the blob's part is 48 + 32 = 80 bytes.
    bytes += (8 * keys + 15) / 16 * 16 + 16 * int64_t{object->b};
  }
  return GiFitSize(bytes, "GiScGetCubeWorkSize");
}

bool GiSetUpdateFlag(uint32_t* updateFlag) {
  if (updateFlag == nullptr) {
    GiReport(kGiSeverityError, "GiSetUpdateFlag: the record is null");
    return false;
  }
  *updateFlag = 1;
  return true;
}

namespace {

// Byte offsets into different blobs: the first two into the QXSI blob, the third into the QXIW
// blob, the last into the key tables.
constexpr uint32_t kQxsiSampleCountOffset = 48;
constexpr uint32_t kQxsiUncoveredCountOffset = 52;
constexpr uint32_t kQxiwOutputCountOffset = 40;
constexpr uint32_t kKeyTablesMatchBoundOffset = 36;

const GiDataSlot& Qxsi(const GiScObject* object) { return object->slots[1]; }
// A stored count of 2^31 or more turns negative here, which is why the fill functions test n > 0.
int32_t SampleCount(const GiScObject* object) { return int32_t(BlobWord(Qxsi(object), kQxsiSampleCountOffset)); }
// Demands both blobs, even where a caller reads only the QXSI one.
bool CheckSc(const GiScObject* object, const char* name) { return ValidateBlobKindSC(object, name, true); }
// The spare byte is added even when the bits fill whole bytes: n = 0 gives 1, n = 8 gives 2, n = 9
// gives 3.
int32_t BitBytes(int32_t n) { return (n + 7) / 8 + 1; }
uint8_t FillByte(float value) {
  if (value > kGiUnitUpper) value = kGiUnitUpper;
  // Written as a negated comparison so that NaN, which passes the upper test unchanged, also
  // becomes 0 before the integer conversion.
  if (!(value > 0.0f)) value = 0.0f;
  return uint8_t(int32_t(value * kGiByteScale));
}
int32_t IwOutputs(const GiIwObject* object, const char* name, int64_t perOutput) {
  // The null test comes first so that a null object never reaches the validator, which would
  // report it.
  if (object == nullptr || !ValidateBlobKindIW(object, name, false)) return -1;
  // 10 outputs at 4 bytes each give 40 + 32 = 72.
  return GiFitSize(perOutput * BlobWord(object->slots[kGiIwBlobSlot], kQxiwOutputCountOffset) + 32, name);
}

}  // namespace

int32_t GiScGetSampleCount(const GiScObject* object) {
  return CheckSc(object, "GiScGetSampleCount") ? SampleCount(object) : -1;
}

int32_t GiScGetItemCount(const GiScObject* object) {
  return CheckSc(object, "GiScGetItemCount") ? int32_t(BlobWord(Qxsi(object), kQxsiItemCountOffset)) : -1;
}

uint8_t* GiScClearSampleBytes(uint8_t* buffer, const GiScObject* object) {
  const char* name = "GiScClearSampleBytes";
  if (!CheckSc(object, name) || !GiRequireArgument(buffer, "buffer", name)) return nullptr;
  const int32_t n = SampleCount(object);
  // A negative n cast to size_t would become a huge length.
  if (n > 0) std::memset(buffer, 0, size_t(n));
  return buffer;
}

bool GiScFillSampleBytes(const GiScObject* object, uint8_t* buffer, float value) {
  const char* name = "GiScFillSampleBytes";
  if (!CheckSc(object, name) || !GiRequireArgument(buffer, "buffer", name)) return false;
  const int32_t n = SampleCount(object);
  if (n > 0) std::memset(buffer, FillByte(value), size_t(n));
  return true;
}

int32_t GiScGetSampleBufferSize(const GiScObject* object, int32_t mode) {
  if (!CheckSc(object, "GiScGetSampleBufferSize")) return -1;
  const int32_t n = SampleCount(object);
  // An unknown mode answers 0, distinct from the -1 of a refused object.
  return mode == -1 ? n : mode == 0 ? BitBytes(n) : 0;
}

int32_t GiScGetBufferSizeByKind(const GiScObject* object, uint32_t kind) {
  // Tested before the object, so even a null object gives 0 here, without a report.
  if (kind > 5) return 0;
  if (!CheckSc(object, "GiScGetBufferSizeByKind")) return -1;
  const int32_t n = SampleCount(object);
  return kind == 2 ? n : kind == 3 ? 0 : BitBytes(n);
}

GiHashKey GiScGetItemKey(const GiScObject* object, int32_t index) {
  if (!CheckSc(object, "GiScGetItemKey")) return kGiInvalidKey;
  const GiDataSlot& qxsi = Qxsi(object);
  const int32_t items = int32_t(BlobWord(qxsi, kQxsiItemCountOffset));
  // With no items every index is refused, 0 included.
  if (index < 0 || index >= items) {
    GiReport(kGiSeverityError, "item index %d outside 0..%d", index, items - 1);
    return kGiInvalidKey;
  }
  // The uncovered count is rounded up to a multiple of 4 entries, 5 to 8, which keeps the keys
  // that follow at a 16-byte multiple from the blob's start.
  const uint64_t uncovered = (uint64_t(BlobWord(qxsi, kQxsiUncoveredCountOffset)) + 3) / 4 * 4;
  // The keys follow 80 bytes, 16 bytes per sample and 4 per rounded uncovered entry. With 10
  // samples, 5 uncovered and index 2 this is 80 + 160 + 32 + 32 = 304. The uint32_t cast undoes
  // the signed reading, so a large count is not sign-extended.
  const uint64_t at = 80 + 16 * uint64_t(uint32_t(SampleCount(object))) + 4 * uncovered + 16 * uint64_t(index);
  GiHashKey key;
  std::memcpy(&key, static_cast<const uint8_t*>(qxsi.blob) + at, sizeof key);
  return key;
}

int32_t GiScGetOutputSize(const GiScObject* object, int32_t mode) {
  if (!CheckSc(object, "GiScGetOutputSize")) return -1;
  return GiFitSize(int64_t(GiTexelBufferSize(SampleCount(object), mode)), "GiScGetOutputSize");
}

uint8_t* GiScInitOutput(uint8_t* texelBuffer, const GiScObject* object, int32_t mode) {
  const char* name = "GiScInitOutput";
  if (!CheckSc(object, name) || !GiRequireArgument(texelBuffer, "texel buffer", name)) return nullptr;
  // The mode should be the one passed to GiScGetOutputSize, because the block was sized for it.
  return GiTexelBuffer::Initialize(texelBuffer, object->key, SampleCount(object), mode);
}

int32_t GiScGetVsBufferSize(const GiScObject* object, const void* vsBlob) {
  const char* name = "GiScGetVsBufferSize";
  if (!CheckSc(object, name) || !ValidateBlobKindVS(vsBlob, name, true)) return -1;
  return GiFitSize(DirectionBlockCache::SizeForQxsi(Qxsi(object).blob, vsBlob), name);
}

DirectionBlockCache* GiScInitVsBufferLayout(DirectionBlockCache* cache, const GiScObject* object, const void* vsBlob) {
  const char* name = "GiScInitVsBufferLayout";
  if (!CheckSc(object, name) || !ValidateBlobKindVS(vsBlob, name, true) || !GiRequireArgument(cache, "layout", name)) {
    return nullptr;
  }
  DirectionBlockCache::InitQxsi(cache, Qxsi(object).blob, vsBlob);
  return cache;
}

bool GiScCombineVsPlanes(const float direction[4], const GiScObject* object, const void* vsBlob,
                         DirectionBlockCache* cache, uint8_t* output) {
  const char* name = "GiScCombineVsPlanes";
  // Type 8 is not demanded here, unlike in the size and set-up calls.
  if (!CheckSc(object, name) || !ValidateBlobKindVS(vsBlob, name, false) || !GiRequireArgument(cache, "layout", name)) {
    return false;
  }
  // The tag the layout's set-up copied from its QXVS blob.
  if (cache->blobTag != kGiTagQxvs) {
    GiReport(kGiSeverityError, "%s: the layout does not carry the QXVS tag", name);
    return false;
  }
  if (!GiRequireArgument(output, "output", name)) return false;
  BlendDirectionCellBits(vsBlob, BlobWord(Qxsi(object), kQxsiItemCountOffset), cache, output, direction);
  return true;
}

// The object must not be null. A blob with a byteSize of 0 counts as absent here, while the
// validator tests only the pointer.
bool GiScHasCompanion(const GiScObject* object) { return GiSlotFilled(Qxsi(object)); }

bool GiSgGetLevelSize(const GiSgObject* object, int32_t level, int32_t* width, int32_t* height) {
  if (!ValidateBlobKindSG(object, "GiSgGetLevelSize")) {
    *width = *height = -1;
    return false;
  }
  // Masking keeps the shift within 0..31, since shifting a 32-bit integer by 32 or more is
  // undefined; level 33 acts as level 1. Nothing holds the result at 1: a height of 256 at level 9
  // gives 0.
  const int32_t shift = level & 31;
  *width = int32_t(object->width) >> shift;
  *height = int32_t(object->height) >> shift;
  return true;
}

int32_t GiIwGetWordOutputSize(const GiIwObject* object) { return IwOutputs(object, "GiIwGetWordOutputSize", 4); }
int32_t GiIwGetPairOutputSize(const GiIwObject* object) { return IwOutputs(object, "GiIwGetPairOutputSize", 8); }
int32_t GiIwGetByteOutputSize(const GiIwObject* object) { return IwOutputs(object, "GiIwGetByteOutputSize", 1); }

int32_t GiGatherGetKeyTableSize(const GiGatherObject* object) {
  const char* name = "GiGatherGetKeyTableSize";
  // The key tables are demanded because the next line reads their slot.
  if (!ValidateGatherObject(object, name, true)) return -1;
  return GiFitSize(8 * int64_t{BlobWord(object->slots[1], kKeyTablesMatchBoundOffset)}, name);
}
