/*
 * Accumulates RGB light as 27 floats, nine per channel. A directional light is projected onto the
 * basis and scaled per band while it is added, so the stored values already hold irradiance and
 * lights combine by plain addition. The add functions build on whatever is stored, so Clear has to
 * run before the first of them.
 */
#include "foundation/math/spherical_harmonics.h"

#include <cstring>

namespace {
constexpr float kPi = 3.14159265358979f;
// Real basis normalisations of bands 0 to 2, signs of the usual real-harmonic convention.
constexpr float kBasisScale[9] = {0.282094792f, -0.488602512f, 0.488602512f, -0.488602512f, 1.092548431f,
                                  -1.092548431f, 0.946174695f, -1.092548431f, 0.546274215f};
// 0.946174695 * (z² - 1/3) equals the familiar form 0.315392 * (3z² - 1).
constexpr float kZSquaredOffset = 1.0f / 3.0f;
// Clamped-cosine convolution per band (irradiance from radiance).
constexpr float kBandWeight[9] = {kPi,
                                  2.0f * kPi / 3.0f, 2.0f * kPi / 3.0f, 2.0f * kPi / 3.0f,
                                  kPi / 4.0f, kPi / 4.0f, kPi / 4.0f, kPi / 4.0f, kPi / 4.0f};
// A directional light of colour c contributes c / pi of radiance to each channel.
constexpr float kChannelScale = 1.0f / kPi;
constexpr int kTotal = SphericalHarmonicsL2::kChannels * SphericalHarmonicsL2::kCoefficients;
}  // namespace

void SphericalHarmonicsL2::Clear() { std::memset(coefficients, 0, sizeof coefficients); }

void SphericalHarmonicsL2::Add(const SphericalHarmonicsL2& other) {
  for (int i = 0; i < kTotal; ++i) coefficients[i] += other.coefficients[i];
}

void SphericalHarmonicsL2::AddWeighted(const SphericalHarmonicsL2& other, float weight) {
  for (int i = 0; i < kTotal; ++i) coefficients[i] += other.coefficients[i] * weight;
}

// Bypasses the basis and the band factors: the colour goes in as given, at indices 0, 9 and 18.
void SphericalHarmonicsL2::AddAmbient(const Float3& color) {
  coefficients[0] += color.x;
  coefficients[kCoefficients] += color.y;
  coefficients[2 * kCoefficients] += color.z;
}

void SphericalHarmonicsL2::EvaluateBasis(const Float3& d, float basis[kCoefficients]) {
  const float raw[9] = {1.0f, d.y, d.z, d.x, d.x * d.y, d.y * d.z, d.z * d.z - kZSquaredOffset, d.x * d.z,
                        d.x * d.x - d.y * d.y};
  for (int k = 0; k < kCoefficients; ++k) basis[k] = raw[k] * kBasisScale[k];
}

float SphericalHarmonicsL2::GetIrradianceScale(int k) { return kBandWeight[k] * kChannelScale; }

// The direction must have unit length, as nothing here normalises it. For (0, 0, 1) only k = 0, 2
// and 6 are non-zero: with band factors 1, 2/3 and 1/4, a red of 1 adds about 0.282, 0.326 and
// 0.158.
void SphericalHarmonicsL2::AddDirectionalLight(const Float3& color, const Float3& direction) {
  float basis[kCoefficients];
  EvaluateBasis(direction, basis);
  const float channel[3] = {color.x, color.y, color.z};
  for (int c = 0; c < kChannels; ++c) {
    for (int k = 0; k < kCoefficients; ++k) {
      coefficients[c * kCoefficients + k] += basis[k] * GetIrradianceScale(k) * channel[c];
    }
  }
}
