// The numbers of the mixer's own effects (fader, send, receive, ducking): smoothing offset, gain
// threshold, the ducking compressor's conversion constants and the meter read-outs' decibel factors.
#pragma once

// Added at every smoothing step so that decaying values never become denormal.
constexpr double kMixerDenormalOffset = 1e-18;
// A fader whose target is closer to 1 than this copies its input.
constexpr double kMixerUnityGainThreshold = 1e-5;

// Ducking. The envelope follows the squared key (a power), so levels are power ratios.
// c1: what is left of a step after the attack or release time (the envelope is 99 % there).
constexpr double kDuckTimeBase = 0.01;
// c2: the base of decibel conversions.
constexpr double kDuckDecibelBase = 10.0;
// c3: make-up gain in decibels to an amplitude exponent.
constexpr double kDuckMakeupScale = 0.05;
// c4: a compression slope on power to one on amplitude.
constexpr double kDuckSlopeScale = 0.5;
// c5: knees at or below this width are treated as width 1.
constexpr double kDuckSmallestKnee = 1e-3;
// c6: scale of the knee's quadratic, so that it meets the straight slope at the knee's end
// (u spans twice the knee in power decibels).
constexpr double kDuckKneeScale = 0.025;
// c7: threshold and knee in decibels to a power exponent (negated: dividing by the threshold).
constexpr double kDuckThresholdScale = -0.1;
// c8: the floor of the squared key.
constexpr double kDuckKeyFloor = 1e-12;
// The meter read-out: envelope (a power) and gain (an amplitude) in decibels.
constexpr double kDuckEnvelopeDecibelFactor = 10.0;
constexpr double kDuckGainDecibelFactor = 20.0;
