// Second-order spherical harmonics for RGB lighting: three channels of nine coefficients.
#pragma once

#include "foundation/math/vector_math.h"

struct SphericalHarmonicsL2 {
  static constexpr int kCoefficients = 9;
  static constexpr int kChannels = 3;
  float coefficients[kChannels * kCoefficients];  // channel c's coefficient k at 9c + k

  void Clear();
  void Add(const SphericalHarmonicsL2& other);
  void AddWeighted(const SphericalHarmonicsL2& other, float weight);
  // r, g and b added to coefficient 0 of their channels.
  void AddAmbient(const Float3& color);
  // The nine basis values of a unit direction: constant, y, z, x, xy, yz, z² - 1/3, xz, x² - y², each
  // with its normalisation.
  static void EvaluateBasis(const Float3& direction, float basis[kCoefficients]);
  void AddDirectionalLight(const Float3& color, const Float3& direction);
  // The factor AddDirectionalLight applies to coefficient k after the basis: the band's clamped-cosine
  // convolution over the radiance of a unit light.
  static float GetIrradianceScale(int k);
};
static_assert(sizeof(SphericalHarmonicsL2) == 108, "27 floats");
