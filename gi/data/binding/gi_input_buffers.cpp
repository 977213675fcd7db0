/*
 * Pairs each key of a blob's table with the buffer at the same index and fills the caller's array
 * with pointers, not copies. The cluster and Sh matchers share one loop that stops at the first
 * failing result code, while the cube path has its own loop that reports errors and answers false.
 * Once its inputs are bound, the cube path runs the installed kernel on that same array.
 */
#include "gi/data/binding/gi_input_buffers.h"

#include "gi/data/binding/gi_cube_bound_kernels.h"
#include "gi/data/binding/gi_input_keys.h"
#include "gi/data/gi_data_constants.h"
#include "gi/data/gi_data_validation.h"
#include "gi/data/gi_texel_buffer.h"
#include "gi/runtime/platform/gi_report.h"

namespace {

// The stored texel count, or -1 when the buffer's format or byte size gives none.
int64_t StoredTexels(const uint8_t* buffer) {
  const uint32_t texelBytes = BytesPerTexel(GiTexelBuffer::Format(buffer));
  const int32_t byteSize = GiTexelBuffer::ByteSize(buffer);
  // The -1 never equals an expected count plus one, which is at least 1, so such a buffer counts
  // as wrongly sized.
  if (texelBytes == 0 || byteSize < int32_t{kGiTexelBufferHeaderBytes}) return -1;
  return GiTexelBuffer::StoredTexelCount(buffer);
}

int32_t MatchTable(const GiKeyTable& table, const uint8_t* ownBuffer, const uint8_t* const* candidates,
                   const uint8_t** boundOut) {
  // A negative count means no table; a count of 0 matches at once and leaves boundOut untouched.
  if (table.count < 0) return kGiInputNoKeyTable;
  for (int32_t i = 0; i < table.count; ++i) {
    const int32_t result =
        MatchInputBuffer(table.Key(i), ownBuffer, candidates[i], table.ExpectedTexels(i), &boundOut[i]);
    // Entries after i are not written on this path, so boundOut is only complete after
    // kGiInputMatched.
    if (result != kGiInputMatched) return result;
  }
  return kGiInputMatched;
}

}  // namespace

int32_t MatchInputBuffer(const GiHashKey& key, const uint8_t* ownBuffer, const uint8_t* candidate,
                         uint32_t expectedTexels, const uint8_t** boundOut) {
  const bool own = key == kGiCubeOutputKey;
  const uint8_t* selected = own ? ownBuffer : candidate;
  *boundOut = selected;
  if (selected == nullptr) return kGiInputMatched;
  if (!(GiTexelBuffer::Key(selected) == key)) return kGiInputKeyMismatch;
  // The sum is done in 64 bits so that the largest expected count cannot wrap to 0. An expected 16
  // needs 17 stored texels.
  if (StoredTexels(selected) != int64_t{expectedTexels} + 1) {
    *boundOut = nullptr;
    return own ? kGiInputCubeOutputSize : kGiInputMatched;
  }
  return kGiInputMatched;
}

int32_t MatchClusterInputBuffers(const void* blob, const uint8_t* ownBuffer, const uint8_t* const* candidates,
                                 const uint8_t** boundOut) {
  // Kinds 1 and 10 place the key and A tables alike.
  return MatchTable(GiBlobKeyTable(blob, kGiDataKindSg), ownBuffer, candidates, boundOut);
}

int32_t MatchShInputBuffers(const void* blob, uint16_t kind, const uint8_t* ownBuffer,
                            const uint8_t* const* candidates, const uint8_t** boundOut) {
  if (kind != kGiDataKindSh && kind != kGiDataKindShSecond) return kGiInputNoKeyTable;
  return MatchTable(GiBlobKeyTable(blob, kind), ownBuffer, candidates, boundOut);
}

bool BindScInputBuffers(const void* scBlob, const CubeMapSolveContext* context, const uint8_t** boundOut) {
  const char* operation = "BindScInputBuffers";
  if (!GiRequireArgument(scBlob, "QXSC blob", operation) || !GiRequireArgument(context, "context", operation) ||
      !GiRequireArgument(boundOut, "bound inputs", operation)) {
    return false;
  }
  const GiKeyTable table = GiBlobKeyTable(scBlob, kGiDataKindSc);
  const auto* candidates = static_cast<const uint8_t* const*>(context->alternativeInput);
  // An empty table reads no candidate, so a null list is accepted for it.
  if (table.count > 0 && !GiRequireArgument(candidates, "alternative input", operation)) return false;
  for (int32_t i = 0; i < table.count; ++i) {
    const GiHashKey key = table.Key(i);
    if (key == kGiCubeOutputKey) {
      // The own output buffer is not substituted here as it is in MatchInputBuffer, and
      // candidates[i] is not read.
      boundOut[i] = nullptr;
      continue;
    }
    const uint8_t* candidate = candidates[i];
    if (candidate != nullptr && !(GiTexelBuffer::Key(candidate) == key)) {
      GiReport(kGiSeverityError, "%s: input %d carries another key than the cube data's table names", operation, i);
      return false;
    }
    // A wrong element count only unbinds this input; the loop goes on with the next key.
    const bool sized =
        candidate != nullptr && uint32_t(GiTexelBuffer::ElementCount(candidate)) == table.ExpectedElements(i);
    boundOut[i] = sized ? candidate : nullptr;
  }
  return true;
}

bool BindAndRunScKernel(const CubeMapSolveContext* context, const uint8_t** boundOut, int32_t* resultOut) {
  const char* operation = "BindAndRunScKernel";
  if (!GiRequireArgument(context, "context", operation)) return false;
  const GiKeyTable table = GiScInputKeyTable(context->system, operation);
  if (table.count < 0) return false;
  const GiDataSlot& slot = context->system->slots[0];
  if (!BindScInputBuffers(slot.blob, context, boundOut)) return false;
  const CubeMapBoundKernels& kernels = GiGetCubeMapBoundKernels();
  const CubeMapBoundKernel kernel = slot.word2 == 0 ? kernels.solve : kernels.solveBlocked;
  // With 5 inputs this gives (5 + 3) & ~3 = 8, so the working array starts at entry 8 and entries
  // 5 to 7 stay unwritten here; with 8 inputs it is also 8. The caller's array must therefore
  // extend past the rounded count by what the kernel uses.
  const int64_t firstPart = (int64_t{table.count} + 3) & ~int64_t{3};
  return kernel(slot.blob, *context, boundOut + firstPart, boundOut, resultOut);
}
