/*
 * Turns cube face images of the sky into spherical harmonics coefficients. ComputeSkyAmbient
 * clears the result and hands over to ComputeAmbientFromSky, which gives CaptureSkyFaces a
 * callback; the callback picks the float or byte projection by the capture's format, and both end
 * in ProjectFace. Every face is added to the same harmonics, so the ambient light is complete only
 * after all six faces, and whatever the caller left in them stays part of the sum.
 */
#include "render/lighting/scene/sky_ambient.h"

#include <cassert>
#include <cmath>
#include <cstring>

#include "foundation/math/color_space.h"
#include "render/lighting/cameras/saved_render_context.h"
#include "render/lighting/scene/sky_face_capture.h"
#include "graphics/pixel_formats/image_view.h"
#include "graphics/pixel_formats/texture_format.h"

namespace {

constexpr double kUnit = 1.0;    // unit term of the texel coordinates and of w
constexpr double kSpan = 2.0;    // a face spans (-1, 1)
constexpr double kWeightNumerator = 4.0;
constexpr double kFullSphere = 4.0 * 3.14159265358979323846;
constexpr double kFaceCount = 6.0;
constexpr float kByteScale = 1.0f / 255.0f;

// Sums one face into a local accumulator and adds it to sh in a single step at the end. The read
// callable hides the texel format: it fills three colour values for column i and row h.
template <typename ReadTexel>
void ProjectFace(const ImageView& image, const Float3& uAxis, const Float3& vAxis, const Float3& centre, float scale,
                 bool linearize, SphericalHarmonicsL2& sh, ReadTexel read) {
  const int32_t n = image.width;
  // A one-texel face has no step between texel centres.
  assert(n >= 2);
  // With assert compiled out, a face that is too small, not square or without pixels still returns
  // here and leaves sh unchanged.
  if (n < 2 || image.height != n || image.pixels == nullptr) return;
  float accumulator[3][9] = {};
  double total = 0.0;
  // Coordinates run through texel centres, not edges. With n = 64, start is 1/64 - 1 = -0.984375
  // and step is (63/64) * 2 / 63 = 0.03125, so the last centre is +0.984375. Row 0 lies at the
  // negative end of vAxis.
  const double start = kUnit / n - kUnit;
  const double step = (kUnit - kUnit / n) * kSpan / (n - kUnit);
  for (int32_t h = 0; h < n; ++h) {
    const double v = start + h * step;
    for (int32_t i = 0; i < n; ++i) {
      const double u = start + i * step;
      const double w = u * u + kUnit + v * v;
      // The solid angle of a texel falls with the cube of its distance: w is about 1 at the face
      // centre, giving 4, and about 3 in a corner, giving 0.77.
      const double weight = kWeightNumerator / (std::sqrt(w) * w);
      Float3 direction{centre.x + static_cast<float>(u) * uAxis.x + static_cast<float>(v) * vAxis.x,
                       centre.y + static_cast<float>(u) * uAxis.y + static_cast<float>(v) * vAxis.y,
                       centre.z + static_cast<float>(u) * uAxis.z + static_cast<float>(v) * vAxis.z};
      const float length = std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
      direction = {direction.x / length, direction.y / length, direction.z / length};
      float color[3];
      read(image, i, h, color);
      float basis[9];
      SphericalHarmonicsL2::EvaluateBasis(direction, basis);
      for (int32_t c = 0; c < 3; ++c) {
        float value = color[c] * scale;
        // Scaling comes first because the sRGB curve expects values from 0 to 1, which byte texels
        // reach only after the division by 255.
        if (linearize) value = SrgbToLinear(value);
        for (int32_t k = 0; k < 9; ++k) accumulator[c][k] += basis[k] * value * static_cast<float>(weight);
      }
      total += weight;
    }
  }
  SphericalHarmonicsL2 face;
  for (int32_t c = 0; c < 3; ++c) {
    for (int32_t k = 0; k < 9; ++k) {
      face.coefficients[c * 9 + k] = accumulator[c][k] * SphericalHarmonicsL2::GetIrradianceScale(k);
    }
  }
  // Dividing by total makes the weights sum to one, so their constant factor cancels and
  // resolution does not change brightness. Each face then counts for a sixth of the sphere, 4 pi /
  // 6 or about 2.094.
  sh.AddWeighted(face, static_cast<float>(kFullSphere / total / kFaceCount));
}

}  // namespace

void ProjectCubeFaceToSphericalHarmonics(const ImageView& image, const Float3& uAxis, const Float3& vAxis,
                                         const Float3& centre, float scale, bool linearize, SphericalHarmonicsL2& sh) {
  ProjectFace(image, uAxis, vAxis, centre, scale, linearize, sh, [](const ImageView& view, int32_t x, int32_t y, float* out) {
    float texel[4];
    std::memcpy(texel, view.pixels + static_cast<size_t>(y) * view.rowBytes + static_cast<size_t>(x) * sizeof texel,
                sizeof texel);
    // Component 0 is alpha and is skipped.
    out[0] = texel[1];
    out[1] = texel[2];
    out[2] = texel[3];
  });
}

void ProjectCubeFaceToSphericalHarmonics8(const ImageView& image, const Float3& uAxis, const Float3& vAxis,
                                          const Float3& centre, float scale, bool linearize, SphericalHarmonicsL2& sh) {
  ProjectFace(image, uAxis, vAxis, centre, scale, linearize, sh, [](const ImageView& view, int32_t x, int32_t y, float* out) {
    const uint8_t* texel = view.pixels + static_cast<size_t>(y) * view.rowBytes + static_cast<size_t>(x) * 4;
    out[0] = texel[1];
    out[1] = texel[2];
    out[2] = texel[3];
  });
}

namespace {

struct AmbientProjection {
  SphericalHarmonicsL2* sh;
};

void ProjectCapturedFace(void* context, const ImageView& image, int32_t face, const SkyFaceCaptureInfo& info) {
  SphericalHarmonicsL2& sh = *static_cast<AmbientProjection*>(context)->sh;
  const CubeFace& axes = kCubeFaceTable[face];
  // The table stores the axis pointing backwards from the view, so its negation is the direction
  // through the middle of the face.
  const Float3 centre{-axes.back.x, -axes.back.y, -axes.back.z};
  if (info.floatImages) {
    ProjectCubeFaceToSphericalHarmonics(image, axes.right, axes.up, centre, 1.0f, info.decode, sh);
  } else {
    ProjectCubeFaceToSphericalHarmonics8(image, axes.right, axes.up, centre, kByteScale, info.decode, sh);
  }
}

}  // namespace

bool ComputeAmbientFromSky(Material& skyMaterial, int32_t faceSize, SphericalHarmonicsL2& sh, bool* usedFloatTarget) {
  // The projection may live on the stack because CaptureSkyFaces calls the visitor before it
  // returns.
  AmbientProjection projection{&sh};
  SkyFaceCaptureInfo info{false, false};
  const bool done = CaptureSkyFaces(skyMaterial, faceSize, &ProjectCapturedFace, &projection, &info);
  // A failed capture reports false here, whatever format was tried.
  if (usedFloatTarget != nullptr) *usedFloatTarget = done && info.floatImages;
  return done;
}

bool ComputeSkyAmbient(Material* skyMaterial, SphericalHarmonicsL2& sh) {
  sh.Clear();
  if (skyMaterial == nullptr) return false;
  return ComputeAmbientFromSky(*skyMaterial, kSkyAmbientFaceSize, sh, nullptr);
}
