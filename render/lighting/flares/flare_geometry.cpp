/*
 * Turns a flare's draw record into camera-facing quads, four vertices per element. The job finds
 * the flare in camera space, derives depth, screen direction and fade from that, then places each
 * element on the line through the screen centre and returns it to world space. The record is only
 * read, and it must stay alive until the job has finished.
 */
#include "render/lighting/flares/flare_geometry.h"

#include <cmath>

#include "foundation/math/color_space.h"
#include "foundation/math/matrix33.h"
#include "foundation/math/rotation.h"
#include "foundation/math/unit_float.h"
#include "foundation/memory/memory_manager.h"
#include "render/lighting/flares/flare_constants.h"

uint32_t PackFlareVertexColor(const float rgba[4], bool linear, bool swap) {
  float c[4];
  // Rounds to colour steps before the conversion, so both colour modes start from the same values.
  // Alpha is never converted.
  for (int i = 0; i < 4; ++i) c[i] = static_cast<float>(QuantizeUnitFloat(rgba[i])) / kFlareColorScale;
  if (linear) {
    for (int i = 0; i < 3; ++i) c[i] = SrgbToLinear(c[i]);
  }
  const uint32_t r = QuantizeUnitFloat(c[0]), g = QuantizeUnitFloat(c[1]), b = QuantizeUnitFloat(c[2]);
  const uint32_t a = QuantizeUnitFloat(c[3]);
  return swap ? (b | g << 8 | r << 16 | a << 24) : (r | g << 8 | b << 16 | a << 24);
}

namespace {

Float3 Add(const Float3& a, const Float3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Float3 Scale(const Float3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }

void WriteVertex(FlareVertex* out, const Float3& p, uint32_t color, float u, float v) {
  *out = FlareVertex{p.x, p.y, p.z, color, u, v};
}

}  // namespace

void RenderFlaresJob(void* data) {
  auto* part = static_cast<GeometryPart*>(data);
  if (part == nullptr || part->vertexPointer == nullptr || part->userData == nullptr) return;
  const auto& record = *static_cast<const FlareDrawRecord*>(part->userData);
  auto* out = static_cast<FlareVertex*>(part->vertexPointer);
  constexpr float E = kFlareExtent;

  // The flare's place in camera space.
  Float3 view;
  if (record.directional != 0) {
    // A direction ignores the camera's translation, so moving the camera does not shift the flare.
    view = record.view.MultiplyVector3(Scale(record.location, -record.twiceNear));
  } else {
    view = record.view.MultiplyPoint3(record.location);
  }
  const float d = view.z;
  const float length = std::sqrt(view.x * view.x + view.y * view.y);
  // Near the screen centre the direction is undefined, so the x axis stands in and no division by
  // zero occurs.
  const Float2 s = length > kFlareMinScreenLength ? Float2{view.x / length, view.y / length} : Float2{kLightUnit, 0.0f};

  float f = record.brightness;
  if (record.fog != 0) {
    const float x = record.fogDensity * d;
    // With density 0.01 and depth 100, x is 1 and about 37 percent remains. Fog also shrinks
    // zoomed elements through f.
    f *= std::exp(-(x * x));
  }
  const float alpha = LinearToSrgb(f);
  const Float3 cameraPosition = record.inverse.GetTranslation();

  const FlareElement* elements = record.Elements();
  for (int32_t i = 0; i < record.elementCount; ++i) {
    const FlareElement& e = elements[i];
    Float2 lo, hi;
    ComputeFlareElementRect(e.imageIndex, record.layout, record.texelInset.x, record.texelInset.y, lo, hi);
    const float v0 = E - lo.y, v1 = E - hi.y;

    // Growing with depth keeps the size on screen constant.
    const float h = e.size * d * (e.zoomed != 0 ? f * kFlareSizeScale : kFlareSizeScale);
    float a = h, b = h;
    if (e.rotated != 0) {
      // With s = (1, 0), b is 0 and the corners lie on the axes, one pointing along s.
      a = s.x * h * kFlareRotatedScale;
      b = s.y * h * kFlareRotatedScale;
    }

    float c[4] = {e.color.r, e.color.g, e.color.b, e.color.a};
    if (e.tinted == 0) {
      for (float& channel : c) channel *= alpha;
    } else {
      c[0] *= record.color.r, c[1] *= record.color.g, c[2] *= record.color.b, c[3] *= record.color.a;
      if (e.fadeTinted != 0) {
        for (float& channel : c) channel *= alpha;
      }
    }
    const uint32_t color = PackFlareVertexColor(c, record.linearColor != 0, record.swapColor != 0);

    const float t = e.position;
    const float k = E - t;
    // Position 0 gives the flare itself, E a point just beside the view axis, and larger values
    // the opposite side. The depth stays proportional to d.
    const Float3 p{k * view.x + t * kFlareLineEndOffset, k * view.y + t * kFlareLineEndOffset, k * d + t * d};
    const Float3 w = record.inverse.MultiplyPoint3(p);

    const Float3 forward{cameraPosition.x - w.x, cameraPosition.y - w.y, cameraPosition.z - w.z};
    Matrix33 look;
    if (!BuildLookRotationMatrix(forward, kLookReferenceAxis, look)) BuildLookRotationMatrix(forward, kLookFallbackAxis, look);
    const Float3 r{look.m[0], look.m[1], look.m[2]};
    const Float3 u{look.m[3], look.m[4], look.m[5]};

    // The vertex range must hold four vertices per element.
    FlareVertex* q = out + 4 * i;
    WriteVertex(q + 0, Add(w, Add(Scale(r, -a), Scale(u, -b))), color, lo.x, v0);
    WriteVertex(q + 1, Add(w, Add(Scale(r, b), Scale(u, -a))), color, hi.x, v0);
    WriteVertex(q + 2, Add(w, Add(Scale(r, a), Scale(u, b))), color, hi.x, v1);
    WriteVertex(q + 3, Add(w, Add(Scale(r, -b), Scale(u, a))), color, lo.x, v1);
  }
}

void ReleaseFrameJobData(void* submission) {
  // The block must have been allocated under the frame tag.
  if (submission != nullptr) FreeTagged(submission, kMemoryTagFrame);
}
