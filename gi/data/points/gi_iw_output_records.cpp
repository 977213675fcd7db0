/*
 * Sets up the output blocks that callers allocate for an IW object, and later folds per-group
 * texels into reduced ones. The checked entry points validate the object before reading its blob,
 * then hand over to the unchecked initialisers. ReduceIwGroupOutput works in place on the layout
 * that InitializeForIw prepares: group texels, reduced texels, one last texel.
 */
#include "gi/data/points/gi_iw_output_records.h"

#include <cstring>

#include "gi/data/gi_data_constants.h"
#include "gi/data/gi_data_validation.h"
#include "gi/data/gi_texel_buffer.h"
#include "gi/data/points/gi_iw_blob_view.h"
#include "gi/runtime/memory/gi_byte_order.h"
#include "gi/runtime/platform/gi_report.h"

uint8_t* GiTexelBuffer::InitializeForIw(uint8_t* buffer, const GiIwObject* object, int32_t format) {
  const GiIwBlobView v = GiIwBlobView::Of(*object);
  // Group texels come first, then reduced ones, then one more: g2 = 5 and g3 = 2 make 8 texels,
  // with indices 0-4, 5-6 and 7.
  const int64_t texels = int64_t{v.groupCount} + v.reducedCount + 1;
  const int32_t bytes = int32_t(GiTexelBufferSize(texels, format));
  Initialize(buffer, object->key, int32_t(v.elements), -1);  // header only: a format without texels
  // The real size and format replace what Initialize wrote for format -1, so they must follow that
  // call. The size includes the header, hence the subtraction in the memset.
  std::memcpy(buffer + kGiTexelBufferByteSize, &bytes, 4);
  std::memcpy(buffer + kGiTexelBufferElementFormat, &format, 4);
  std::memset(buffer + kGiTexelBufferHeaderBytes, 0, size_t(bytes) - kGiTexelBufferHeaderBytes);
  return buffer;
}

GiIwDirectionalOutput* GiIwDirectionalOutput::Initialize(const GiIwObject* object, int32_t directions,
                                                         GiIwDirectionalOutput* record) {
  const int32_t q = int32_t(GiIwBlobView::Of(*object).elements);
  auto* block = reinterpret_cast<uint8_t*>(record);
  record->key = object->key;
  record->count = q;
  record->directions = directions;
  record->entries = block + sizeof(GiIwDirectionalOutput);
  // Both pointers lead into the record's own block, so a byte copy of the block would still point
  // at the old one. With D = 2 and Q = 10 the entries take 240 bytes from byte 48, the second
  // array starts at 288, and 250 bytes are zeroed.
  record->bytes = record->entries + 12 * int64_t{directions} * q;
  std::memset(record->entries, 0, size_t((12 * int64_t{directions} + 1) * q));
  return record;
}

GiIwDirectionalOutput* GiIwInitDirectionalOutput(GiIwDirectionalOutput* record, const GiIwObject* object,
                                                 int32_t directions) {
  const char* name = "GiIwInitDirectionalOutput";
  // The object check comes first and short-circuits, so a refused object gives no second report
  // about the record.
  if (!ValidateBlobKindIW(object, name, false) || !GiRequireArgument(record, "record", name)) return nullptr;
  if (directions < 0) {
    GiReport(kGiSeverityError, "%s: the direction count %d is negative", name, directions);
    return nullptr;
  }
  return GiIwDirectionalOutput::Initialize(object, directions, record);
}

namespace {
uint8_t* InitIwTexelOutput(uint8_t* buffer, const GiIwObject* object, int32_t format, const char* name) {
  if (!ValidateBlobKindIW(object, name, false) || !GiRequireArgument(buffer, "buffer", name)) return nullptr;
  return GiTexelBuffer::Initialize(buffer, object->key, int32_t(GiIwBlobView::Of(*object).elements), format);
}
}  // namespace

uint8_t* GiIwInitTexelOutput(uint8_t* buffer, const GiIwObject* object, int32_t format) {
  return InitIwTexelOutput(buffer, object, format, "GiIwInitTexelOutput");
}
uint8_t* GiIwInitOutput(uint8_t* buffer, const GiIwObject* object, int32_t format) {
  return InitIwTexelOutput(buffer, object, format, "GiIwInitOutput");
}

uint8_t* InitializeTexelBufferOrNull(const GiHashKey& key, int32_t count, uint8_t* buffer, int32_t format) {
  return buffer != nullptr ? GiTexelBuffer::Initialize(buffer, key, count, format) : nullptr;
}

GiIwOutputRecord* InitByteOutputRecord(GiHashKey key, int32_t count, GiIwOutputRecord* record) {
  if (record == nullptr) return nullptr;
  record->key = key;
  record->count = count;
  // A negative count would turn into a huge size_t; zero or less clears nothing, though the head
  // is still written.
  if (count > 0) std::memset(record->Entries(), 0, size_t(count));
  return record;
}

uint8_t* ReduceIwGroupOutput(const void* blob, uint8_t* buffer) {
  const GiIwBlobView v(static_cast<const uint8_t*>(blob));
  const int32_t format = GiTexelBuffer::Format(buffer);
  const uint32_t t = BytesPerTexel(format);
  uint8_t* texels = buffer + kGiTexelBufferHeaderBytes;
  const auto load = [&](uint64_t index, float out[4]) { ReadTexelLanes(texels + index * t, format, out); };
  const auto store = [&](uint64_t index, const float value[4]) {
    uint8_t* at = texels + index * t;
    for (int c = 0; c < 4; ++c) {
      if (t == 16) {
        std::memcpy(at + 4 * c, &value[c], 4);
      } else {
        const uint16_t half = GiFloatToHalfSaturated(value[c]);
        std::memcpy(at + 2 * c, &half, 2);
      }
    }
  };
  const uint8_t* counts = v.ReductionCounts();
  const uint8_t* weights = v.ReductionWeights();
  // This cursor runs on across the reduced texels and also indexes the weights, one per group
  // texel. Counts of 3 and 2 send texels 0-2 to the first sum and 3-4 to the second. Once it
  // reaches g2, the remaining sums stay zero.
  uint64_t read = 0;
  for (uint32_t j = 0; j < v.reducedCount && t != 0; ++j) {
    float sum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (uint32_t n = counts[j]; n > 0 && read < v.groupCount; --n, ++read) {
      float texel[4];
      load(read, texel);
      const float weight = float(weights[read]);
      for (int c = 0; c < 4; ++c) sum[c] += texel[c] * weight;
    }
    // Weight bytes become fractions here: texels 1.0 and 2.0 with weights 51 and 204 give 459 /
    // 255 = 1.8.
    for (float& lane : sum) lane *= kGiUnitPerByte;
    // Results land from index g2 on, which the loads never reach, so no sum reads an earlier
    // result.
    store(uint64_t(v.groupCount) + j, sum);
  }
  const uint64_t last = uint64_t(v.groupCount) + v.reducedCount;
  const float zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  if (t != 0) store(last, zero);
  // With a texel size of 0 nothing was stored, and this is the address just after the header.
  return texels + (last + 1) * t;
}
