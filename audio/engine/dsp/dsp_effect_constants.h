// The tuning constants of the built-in filter and echo effects, the six-to-two matrix downmix and the
// reverb kernel, with the reason for each value. Tests check the relations these values must keep
// (ramps meeting their formulas, limits and steps), never the values themselves.
#pragma once

#include <cstdint>

namespace dsp_constants {

constexpr float kPi = 3.14159265358979f;

// ---- One-pole filters (high-pass and two-stage low-pass) --------------------------------------
// T: at and above this cutoff the one-pole high-pass is silent and the low-pass passes everything;
// 20 kHz is the top of hearing.
constexpr float kOnePoleTopCutoff = 20000.0f;
// k: below k * rate the exact RC formulas hold; above it a linear ramp takes over so that the
// coefficient reaches its end value exactly at T. 0.1 keeps the hand-over well below T at 48 kHz.
constexpr float kOnePoleRampStart = 0.1f;
// c3 and c4 make the ramp meet the RC formula at k * rate: alpha = 1 / c3 and beta = c4 there.
constexpr float kOnePoleRampScale = 1.0f + 2.0f * kPi * kOnePoleRampStart;
constexpr float kOnePoleRampOffset = 2.0f * kPi * kOnePoleRampStart / (1.0f + 2.0f * kPi * kOnePoleRampStart);

// ---- Smoothed filters (biquad high-pass, four-pole low-pass) -----------------------------------
// s and m: each frame the cutoff moves by current * s + m towards its target (2 % plus 10 Hz, so a
// full sweep takes a few hundred frames without zipper noise); m is also the margin that keeps the
// cutoff below half the rate.
constexpr float kCutoffSmoothing = 0.02f;
constexpr float kCutoffMargin = 10.0f;
// The biquad high-pass passes its input below this cutoff (the filter would only add noise).
constexpr float kHighPassPassBelow = 2.0f;
// Q moves one unit per frame.
constexpr float kQStep = 1.0f;

// o: added to the input of every recursion with a sign that flips each frame, so that decaying
// states never reach the denormal range (far above 1.2e-38, far below anything audible).
constexpr float kAntiDenormalOffset = 1.0e-20f;

// ---- Resonant two-pole low-pass ------------------------------------------------------------------
// q = B ^ (resonance * e1 * e2) is the damping: 1 at resonance 0, about 0.42 at the top of the
// parameter range (5), where the recursion stays stable for every cutoff below half the rate.
constexpr float kResonanceBase = 0.5f;
constexpr float kResonanceScale1 = 0.5f;
constexpr float kResonanceScale2 = 0.5f;
constexpr float kResonanceMaximum = 5.0f;
// E: h = (1 / w) ^ E, the second-order term of the backward-difference resonator.
constexpr float kResonanceExponent = 2.0f;
// L: an input gain below this is no signal at all.
constexpr float kResonanceGainFloor = 1.0e-9f;
// U1, U2: feedback this close to (2, -1) is the cutoff-at-zero limit, snapped to it.
constexpr float kResonanceFeedback1Limit = 1.99999f;
constexpr float kResonanceFeedback2Limit = -0.99999f;

// ---- Four-pole low-pass: fourth-order Butterworth prototype sections ---------------------------
constexpr float kButterworthSection1 = 0.765367f;
constexpr float kButterworthSection2 = 1.847759f;

// ---- Echo -----------------------------------------------------------------------------------------
// K2: parameter 1 is stored times 100, so 1/100 gives a feedback gain equal to parameter 1.
constexpr float kEchoFeedbackScale = 0.01f;
// S: the 16-bit scale of the line, the engine's other float-to-16-bit conversions' scale.
constexpr float kEchoSampleScale = 32768.0f;
// The tap crossfade lasts 2048 frames; this step makes the old tap's weight end at zero.
constexpr int32_t kEchoCrossfadeFrames = 2048;
constexpr float kEchoCrossfadeStep = 1.0f / 2048.0f;
// Frames faded in at the seam when the line grows.
constexpr int32_t kEchoSeamFrames = 128;

// ---- Six-to-two matrix downmix --------------------------------------------------------------------
// -3 dB folds centre and low-frequency into both fronts and the surrounds into the pair.
constexpr float kDownmixInputGain = 1.0f;
constexpr float kDownmixFoldGain = 0.70710678f;
// The seventh channel joins both surrounds at -3 dB (the engine passes it as 0).
constexpr float kDownmixSeventhGain = 0.70710678f;
// Steering: r = k3 * envR / (envL + k4), k4 keeping silence from dividing by zero.
constexpr float kDownmixSteerScale = 1.0f;
constexpr float kDownmixSteerBias = 1.0e-6f;
constexpr float kDownmixSteerFloor = 0.0f;
// Below the breakpoint (right surround weaker than left) g2 follows a quadratic, above it g1 a
// cubic; both pieces give the constant c at r = 1, so the law is continuous where they meet.
constexpr float kDownmixSteerBreakpoint = 1.0f;
constexpr float kDownmixSteerUpperLimit = 8.0f;
constexpr float kDownmixSteerFixedRatio = 8.0f;
constexpr float kDownmixSteerConstant = 0.0f;
constexpr float kDownmixSteerRatioScale = 1.0f;
// g2 = a0 + a1 (s r) + a2 (s r)^2: 0.25 of cross-feed with no right surround, none at r = 1.
constexpr float kDownmixSteerA0 = 0.25f;
constexpr float kDownmixSteerA1 = -0.375f;
constexpr float kDownmixSteerA2 = 0.125f;
// g1 = b0 + b1 r + b2 r^2 + b3 r^3: none at r = 1, growing slowly towards 0.25 at the upper limit.
constexpr float kDownmixSteerB0 = -0.0357143f;
constexpr float kDownmixSteerB1 = 0.0357143f;
constexpr float kDownmixSteerB2 = 0.0f;
constexpr float kDownmixSteerB3 = 0.0f;
// The main channels' high-pass (Butterworth, near the bottom of hearing) and the low-frequency
// channel's low-pass (Butterworth, where subwoofer content ends).
constexpr float kDownmixMainHighPass = 20.0f;
constexpr float kDownmixLowFrequencyLowPass = 120.0f;
// The surround envelopes follow with this time constant (seconds).
constexpr float kDownmixEnvelopeTime = 0.02f;
// The pole frequencies (Hz) of the two three-section all-pass chains, fitted at the three rates
// together: their phase responses differ by 90 degrees within 10 degrees from 250 Hz to 10 kHz.
// The lowest pole (above 50 Hz) keeps the ringing after a burst short.
constexpr float kDownmixFrontPoles[3] = {51.35f, 1222.11f, 4567.96f};
constexpr float kDownmixSurroundPoles[3] = {342.56f, 2265.05f, 14546.39f};
// The flush zeroes a state word whose magnitude is below this: 400 dB down, far from hearing, and
// far above the denormals (1.2e-38) that it keeps the filters away from.
constexpr float kDownmixFlushThreshold = 1.0e-20f;

// ---- Reverb kernel -------------------------------------------------------------------------------
// Added to even frames and subtracted from odd ones before the filters.
constexpr float kReverbAntiDenormal = 1.0e-20f;
// Default times in seconds: pre-delay and the early taps t0 + c * r^k, and the two network delays
// with their per-line ratios (mutually prime-ish lengths avoid coinciding echoes).
constexpr float kReverbDefaultPreDelay = 0.007f;
constexpr float kReverbDefaultEarlySpan = 0.004f;
constexpr float kReverbDefaultEarlyRatio = 1.35f;
constexpr float kReverbDefaultNetworkDelay = 0.0297f;
constexpr float kReverbDefaultNetworkRatio = 1.127f;
constexpr float kReverbDefaultOutputDelay = 0.0113f;
constexpr float kReverbDefaultOutputRatio = 1.093f;
// The network lines' input taps in the pre-delay line: first delay times a ratio per line.
constexpr float kReverbInputTapDelay = 0.001f;
constexpr float kReverbInputTapRatio = 1.31f;
// Longest delays the lines are made for, in seconds (the effect unit's property ranges fit them).
constexpr float kReverbLongestPreDelay = 0.3f;
constexpr float kReverbLongestEarly = 0.1f;
constexpr float kReverbLongestNetwork = 0.3f;
constexpr float kReverbLongestDiffuser = 0.0125f;
// The diffusers' fixed lengths in seconds and their shared coefficient.
constexpr float kReverbDiffuser1 = 0.00477f;
constexpr float kReverbDiffuser2 = 0.00361f;
constexpr float kReverbDiffusion = 0.6f;
// Initial network values: feedback 0.7, damping 0.5 and a quarter of the butterfly mix.
constexpr float kReverbInitialFeedback = 0.7f;
constexpr float kReverbInitialDamping = 0.5f;
constexpr float kReverbInitialMix = 0.25f;
constexpr float kReverbInitialInputFilter = 1.0f;

}  // namespace dsp_constants
