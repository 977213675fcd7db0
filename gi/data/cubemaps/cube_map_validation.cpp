/*
 * Checks a cube-map update request in stages, each relying on the one before: pointers first, then
 * the size of each extra input against the sample count in the blob, then the output format. The
 * first failure is reported and ends the check.
 */
#include "gi/data/cubemaps/cube_map_validation.h"

#include "gi/data/gather/gather_layouts.h"
#include "gi/data/gi_texel_buffer.h"
#include "gi/runtime/kernels/texel_formats.h"
#include "gi/runtime/platform/gi_report.h"

namespace {

// Follows scObject and the slot 1 blob without testing them, so it may run only after
// InputsMissing has returned false.
uint32_t SampleCount(const CubeMapUpdateRequest& request) {
  const uint8_t* blob = static_cast<const uint8_t*>(request.scObject->slots[1].blob);
  return uint32_t(GiLoadI32(blob + 48));
}

bool InputsMissing(const CubeMapUpdateRequest* request) {
  // The tests run left to right so that each pointer is known to be set before the next one is
  // read through it.
  if (request == nullptr || request->scObject == nullptr || request->scObject->slots[1].blob == nullptr ||
      request->inputTextures == nullptr)
    return true;
  if (request->extraInputs == nullptr && request->extraInputCount > 0) return true;
  for (void* face : request->faces)
    if (face == nullptr) return true;
  for (uint32_t i = 0; i < request->extraInputCount; ++i)
    if (request->extraInputs[i] == nullptr) return true;
  return false;
}

}  // namespace

bool ValidateCubeMapUpdateRequest(const CubeMapUpdateRequest* request, const char* operationName) {
  const char* name = operationName != nullptr ? operationName : "cube-map update";
  if (InputsMissing(request)) {
    GiReport(kGiSeverityError, "%s: the request, its cube data, input textures, extra inputs or faces are missing",
             name);
    return false;
  }
  const uint32_t samples = SampleCount(*request);
  for (uint32_t i = 0; i < request->extraInputCount; ++i) {
    const int32_t count = GiTexelBuffer::ElementCount(request->extraInputs[i]);
    // The sign is tested before the cast, because -1 would become 4294967295 and be compared as a
    // large count.
    if (count < 0 || uint32_t(count) != samples) {
      GiReport(kGiSeverityError, "%s: extra input %u holds %d texels for %u samples", name, i, count, samples);
      return false;
    }
  }
  switch (request->outputFormat) {
    case 0:
    case 4:
    case 5:
    case 6: return true;
    case 2:
      // redFirst is checked for format 2 alone; the other accepted formats pass whatever it holds.
      if (IsValidRgbaOrder(static_cast<int32_t>(request->redFirst))) return true;
      GiReport(kGiSeverityError, "%s: byte order %u is not one of output format 2", name, request->redFirst);
      return false;
    default:
      GiReport(kGiSeverityError, "%s: output format %u is not one the cube faces take", name, request->outputFormat);
      return false;
  }
}
