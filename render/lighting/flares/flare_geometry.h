// The geometry jobs of flares and halos: the per-flare draw record the flare fill reads, the fills
// themselves, the colour packing both share and the release of a job's frame-heap block. The fills
// run wherever the device runs geometry jobs (possibly its render worker), so they read only the
// job data and return at once when the device gave them no vertex destination; the block is freed
// by the release callback after the last fill.
#pragma once

#include <cstdint>

#include "foundation/math/matrix44.h"
#include "foundation/math/small_value_types.h"
#include "graphics/device/geometry/geometry_jobs.h"
#include "render/lighting/flares/flare_asset.h"

// The head of a flare or halo job block: the submission (job id and range records) first, so that
// the release callback, which receives the submission, frees the whole block.
struct FrameJobHeader {
  GeometrySubmission submission;
  uint8_t* drawArea;
};

// Everything the flare fill reads of one visible flare, followed by a copy of its elements.
struct FlareDrawRecord {
  Matrix44 view;     // world to camera
  Matrix44 inverse;  // camera to world
  float brightness;  // camera fade x the record's brightness
  FloatColor color;
  int32_t layout;
  float fogDensity;
  float twiceNear;
  uint8_t directional;
  uint8_t fog;
  uint8_t linearColor;  // the project colour space is linear
  uint8_t swapColor;    // the device wants blue, green, red, alpha
  Float3 location;
  Float2 texelInset;
  int32_t elementCount;
  FlareElement* Elements() { return reinterpret_cast<FlareElement*>(this + 1); }
  const FlareElement* Elements() const { return reinterpret_cast<const FlareElement*>(this + 1); }
};

// The two program-wide reference axes a look rotation is built with: the first, else the second.
constexpr Float3 kLookReferenceAxis = {0.0f, 1.0f, 0.0f};
constexpr Float3 kLookFallbackAxis = {1.0f, 0.0f, 0.0f};

// Four bytes from unit floats: each channel quantised and read back, red, green and blue through
// SrgbToLinear when linear is set, quantised again and packed red to alpha from the lowest byte, or
// blue, green, red, alpha when swap is set.
uint32_t PackFlareVertexColor(const float rgba[4], bool linear, bool swap);

// Fill of one flare: part->userData is its FlareDrawRecord; 4 vertices per element.
void RenderFlaresJob(void* part);
// Release of a flare or halo job: frees the frame-heap block that starts with the submission.
void ReleaseFrameJobData(void* submission);
