/*
 * Runs a cube map's sampling items one after another through a table of kernels: the request's
 * optional inputs give a driver number that picks a kernel set, and the item's texture format
 * picks the function in it. RunCubeSamplingPassOnClock validates the request, then takes either
 * the accumulating path (clear scratch, sample, build the mip chain) or the plain one, whose
 * kernels get a null accumulator pointer. The dispatchers read the request's blob directly, so
 * validation has to come first.
 */
#include "gi/runtime/kernels/cube_sampling_pass.h"

#include <cstring>

#include "gi/data/gi_cube_sampling_kernels.h"
#include "gi/runtime/kernels/probe_solve_entries.h"
#include "gi/runtime/platform/gi_platform.h"

namespace {

// Copies the word with memcpy, so the offset need not be aligned for a 32-bit read.
uint32_t QxsiWord(const CubeMapUpdateRequest& request, int offset) {
  uint32_t word;
  std::memcpy(&word, static_cast<const uint8_t*>(request.scObject->slots[1].blob) + offset, 4);
  return word;
}

// One item through the kernels of its driver: the alternative input without a texture, otherwise
// the kernel of the texture's format; formats without one are skipped.
void SampleUnit(const CubeSamplingKernelSet& set, const CubeMapUpdateRequest& request, float* half, int32_t item) {
  const CubeInputTexture* texture = request.inputTextures[item];
  if (texture == nullptr) {
    // Both the array and its entry may be null; such an item is skipped and adds nothing.
    const void* probes = request.probeInputs != nullptr ? request.probeInputs[item] : nullptr;
    if (probes != nullptr) set.fromProbes(request, probes, half, item);
    return;
  }
  GiImageDesc image{texture->texels, texture->width, texture->height, texture->rowPitch, 0, 0.0f};
  switch (texture->format) {
    case 0: set.fromHalf4(request, image, half, item); return;
    case 4: set.fromPackedFloat(request, image, half, item); return;
    case 5: set.fromSharedExponent(request, image, half, item); return;
    case 2:
    case 6:
      image.redFirst = static_cast<int32_t>(texture->redFirst);
      // A texture scale of 4 becomes an image scale of 0.25.
      image.scale = kGiCubeImageScaleNumerator / texture->scale;
      (texture->format == 2 ? set.fromIntensityChroma : set.fromMultiplier)(request, image, half, item);
      return;
    default: return;
  }
}

void SampleAll(const CubeMapUpdateRequest& request, float* half, bool reduction) {
  const CubeSamplingKernels& kernels = GiGetCubeSamplingKernels();
  const int32_t items = static_cast<int32_t>(QxsiWord(request, kGiQxsiItemCountOffset));
  for (int32_t item = 0; item < items; ++item) {
    // Driver numbers start at 1 and the table at 0. The driver is worked out per item because the
    // transparency source can differ between items.
    SampleUnit(kernels.sets[CubeSamplingDriver(request, item, reduction) - 1], request, half, item);
  }
}

}  // namespace

int CubeSamplingDriver(const CubeMapUpdateRequest& request, int32_t item, bool reduction) {
  const bool transparency = request.transparencySources != nullptr && request.transparencySources[item] != nullptr;
  // With albedo present, emissive null and no transparency source, k = 0 + 2 + 1 = 3: driver 4
  // with the reduction, 12 without.
  const int k = 4 * (request.albedo == nullptr) + 2 * (request.emissive == nullptr) + (transparency ? 0 : 1);
  return 1 + k + (reduction ? 0 : 8);
}

void SampleUnitsWithReduction(const CubeMapUpdateRequest& request, float* scratch) {
  SampleAll(request, scratch, true);
  // The chain reads the accumulators, so it has to wait until the last item has been added.
  GiGetCubeSamplingKernels().buildMipChain(request, scratch);
}

void SampleUnits(const CubeMapUpdateRequest& request) { SampleAll(request, nullptr, false); }

bool RunCubeSamplingPassOnClock(const CubeMapUpdateRequest* request, float* scratch, int32_t* elapsedOut,
                                uint64_t (*clock)()) {
  if (!GiGetCubeSamplingKernels().validateRequest(request, "UpdateCubeMap")) return false;
  const uint64_t start = clock();
  // A face size of 1 halves to 0 and takes the plain path even when levels are asked for.
  const uint64_t half = QxsiWord(*request, kGiQxsiFaceSizeOffset) >> 1;
  if (request->buildHalfLevel != 0 && half > 0) {
    // The kernels add into this memory, so it must start at zero. A face size of 128 clears 64 x
    // 64 x 96 = 393216 bytes; the 64-bit half keeps that product from wrapping.
    std::memset(scratch, 0, half * half * 96);
    SampleUnitsWithReduction(*request, scratch);
  } else {
    SampleUnits(*request);
  }
  *elapsedOut = GiElapsedMicrosecondsBetween(start, clock());
  return true;
}

bool RunCubeSamplingPass(const CubeMapUpdateRequest* request, float* scratch, int32_t* elapsedOut) {
  return RunCubeSamplingPassOnClock(request, scratch, elapsedOut, &GiTimerTicks);
}
