// The open constants of the filter components, each inside the range the engine's effect declares
// for the parameter it drives.
#pragma once

#include <cstdint>

// Resonance of the low-pass (engine 0..5) and high-pass (0.5..10) filters; the same value is the
// lowest high-pass cutoff (engine 1..24000 Hz).
constexpr float kFilterResonanceMax = 5.0f;
constexpr float kHighPassCutoffMin = kFilterResonanceMax;
constexpr float kHighPassCutoffMax = 22000.0f;
constexpr float kHighPassCutoffDefault = 5000.0f;
// The low-pass cutoff of curve value v is kLowPassCutoffBase + v * kLowPassCutoffSpan (engine 10..22000 Hz).
constexpr float kLowPassCutoffBase = 10.0f;
constexpr float kLowPassCutoffSpan = 21990.0f;
constexpr float kLowPassDefaultCurveValue = 0.2269f;  // about 5000 Hz

constexpr uint32_t kEchoDelayMin = 10;
constexpr uint32_t kEchoDelayMax = 5000;

constexpr float kChorusDelayMin = 0.1f;
constexpr float kChorusDelayMax = 100.0f;
constexpr float kChorusDelayDefault = 40.0f;
constexpr float kChorusRateMax = 20.0f;
constexpr float kChorusRateDefault = 0.8f;
constexpr float kChorusDepthDefault = 0.03f;

// Reverb filter bounds (millibels, seconds, ratios, percentages, hertz) and program defaults.
constexpr float kReverbLevelFloor = -10000.0f;
constexpr float kReverbDecayTimeMin = 0.1f;
constexpr float kReverbDecayTimeMax = 20.0f;
constexpr float kReverbDecayRatioMin = 0.1f;
constexpr float kReverbDecayRatioMax = 2.0f;
constexpr float kReverbReflectionsLevelMax = 1000.0f;
constexpr float kReverbReverbLevelMax = 2000.0f;
constexpr float kReverbReverbDelayMax = 0.1f;
constexpr float kReverbDiffusionMax = 100.0f;
constexpr float kReverbHighReferenceMin = 20.0f;
constexpr float kReverbHighReferenceMax = 20000.0f;
constexpr float kReverbLowReferenceMin = 20.0f;
constexpr float kReverbLowReferenceMax = 1000.0f;
constexpr float kReverbUnused3Default = -100.0f;
constexpr float kReverbReflectionsDefault = -10000.0f;
constexpr float kReverbDelayDefault = 0.04f;
constexpr float kReverbDiffusionDefault = 100.0f;
constexpr float kReverbHighReferenceDefault = 5000.0f;
constexpr float kReverbLowReferenceDefault = 250.0f;
