// Constants of the engine side of global illumination whose values are ours to choose.
#pragma once

#include <cstdint>

#include "foundation/math/small_value_types.h"
#include "foundation/memory/memory_manager.h"

// A settings value when the scene has no lighting data holder.
constexpr float kGiSettingsDefault = 1.0f;
// valueD of the settings record at construction, and the value every push writes.
constexpr float kGiValueDInitial = 0.0f;
constexpr float kGiValueDPushed = 1.0f;
// Runtime steps one synchronous update may take before it warns and leaves the rest to the next frame.
constexpr int32_t kGiMaxSynchronousSteps = 1000;
// Memory labels of the GI integration objects, their arrays, key sets and temporaries.
constexpr MemoryTag kGiObjectLabel = 79;
constexpr MemoryTag kGiArrayLabel = 68;
constexpr MemoryTag kGiKeySetLabel = 5;
constexpr MemoryTag kGiTemporaryLabel = 1;
// The name every pool thread carries (at most 15 characters).
constexpr const char* kGiPoolThreadName = "GI pool worker";

// The key words and quantisation of the derived GI keys. A quantised value is
// trunc(value x scale + offset) in double precision: a millimetre step for positions.
constexpr uint32_t kGiSkyKeyWord = 0x0C02D526u;
constexpr double kGiKeyQuantScale = 1000.0;
constexpr double kGiKeyQuantOffset = 0.5;
// The light-local axis whose world direction stands for the sun: (0, 0, kGiSunAxisZ).
constexpr float kGiSunAxisZ = 1.0f;
// Element 15 of a directional light's matrix once its translation is cleared.
constexpr float kGiHomogeneousOne = 1.0f;
// Memory label of the output textures the runtime writes into.
constexpr MemoryTag kGiOutputTextureLabel = 50;
// The normalised distances of the light falloff table's thirteen samples, farthest first.
constexpr double kGiFalloffSampleDistances[13] = {12 / 12.0, 11 / 12.0, 10 / 12.0, 9 / 12.0, 8 / 12.0,
                                                  7 / 12.0,  6 / 12.0,  5 / 12.0,  4 / 12.0, 3 / 12.0,
                                                  2 / 12.0,  1 / 12.0,  0.0};
// The folder, beside a scene file, that holds the scene's GI data folders.
constexpr char kGiDataFolderName[] = "GI";
// A system output's descriptors: kind 3, texels of format 5; the output object's flags word 6.
constexpr int32_t kGiOutputDescriptorKind = 3;
constexpr int32_t kGiOutputTexelFormat = 5;
constexpr int32_t kGiSystemOutputFlags = 6;
// A system's cube map writes its faces in the lightmap's texel format (four bytes a texel, as the
// cube texture's pixels), under this name; the materials that read it find it as this global
// shader texture.
constexpr uint32_t kGiCubeMapOutputFormat = 5;
constexpr char kGiCubeMapTextureName[] = "GI cube map";
constexpr char kGiCubeMapProperty[] = "_GiCubeMap";
// A probe set's runtime writes 9 coefficients per colour channel.
constexpr int32_t kGiProbeCoefficients = 9;
// The update threshold of the engine's probe sets: a probe group whose inputs' accumulated change,
// relative to its gathered light, stays below it keeps its last solve.
constexpr float kGiProbeSetUpdateThreshold = 0.01f;
// The scale of the emission gathered into a system's pair output.
constexpr float kGiEmissionScale = 1.0f;
// The element formats the solve reads the two gather outputs in: the pair output's entries are four
// halves; the word output's 4-byte entries are no texels the solve reads, so its format is one the
// solve takes as zero vectors.
constexpr int32_t kGiPairOutputElementFormat = 1;
constexpr int32_t kGiWordOutputElementFormat = 2;
// Gather sample positions are in output texels; shifted right by this they address the input
// images, half the output's size.
constexpr int32_t kGiInputShift = 1;

// --- Light descriptions -----------------------------------------------------------------------------
// Every vector of a description before it is filled.
constexpr float kGiDefaultLightVector[4] = {0.0f, 0.0f, 0.0f, 0.0f};
// The fourth component of a described light position.
constexpr float kGiLightPositionScale = 1.0f;
// A light whose bounce value is this adds nothing to GI and is not handed over.
constexpr float kGiZeroBounce = 0.0f;
// The spot cone: the outer half-angle is spotAngle / 2 x pi / 180 (in radians); the inner one, where
// the runtime's cone falloff starts, is atan(tan(outer) x the inner fraction).
constexpr float kGiSpotAngleDivisor = 2.0f;
constexpr float kGiSpotPi = 3.14159265358979f;
constexpr float kGiSpotDegreesPerHalfTurn = 180.0f;
constexpr float kGiSpotInnerFraction = 0.75f;
// The GI light mask while realtime GI is on (bake mode 4: realtime), and while it is off.
constexpr int32_t kGiRealtimeLightMask = 4;
constexpr int32_t kGiNoLightMask = 0;

// The GI debug view: the preview shader's range value for the realtime output and the decoded
// kinds (A) and for the emission input (B); how much the wire box grows past the object's extent
// (a fraction of it); what is added to the free screen size before the zoom scales it; seconds
// between automatic steps to the next candidate.
constexpr float kGiPreviewRangeA = 1.0f;
constexpr float kGiPreviewRangeB = 2.0f;
constexpr float kGiBoxMargin = 0.05f;
constexpr float kGiPreviewRoundOffset = 0.5f;
constexpr float kGiDebugViewInterval = 2.0f;
// The preview's border at the texture's own size and when zoomed; the wire box and the charts.
constexpr FloatColor kGiPreviewBorderColourNatural{1.0f, 1.0f, 1.0f, 1.0f};
constexpr FloatColor kGiPreviewBorderColourZoomed{0.5f, 0.5f, 0.5f, 1.0f};
constexpr FloatColor kGiBoxColour{1.0f, 0.85f, 0.0f, 1.0f};
constexpr FloatColor kGiOverlayColour = kGiBoxColour;
