// The factors of the transport's flow control: percentages, round-trip smoothing, the growth and
// shrinking of the send interval and the resend delay.
#pragma once

#include <cstdint>

// A ratio becomes the percentage compared with the loss and overflow thresholds.
constexpr double kFlowPercentFactor = 100.0;
// Round-trip smoothing: the old value's and the new sample's weights.
constexpr double kFlowRttOldWeight = 0.875;
constexpr double kFlowRttNewWeight = 0.125;
// The send interval grows by this factor while the peer reports loss or overflow above a threshold,
// and shrinks by the other one otherwise.
constexpr double kFlowIntervalGrowth = 1.25;
constexpr double kFlowIntervalShrink = 0.95;
// Resend delay: round trip and acknowledgement-delay factors.
constexpr double kFlowResendRttFactor = 1.5;
constexpr double kFlowResendAckDelayFactor = 1.0;
// The bandwidth bucket holds at least this many seconds of its rate.
constexpr double kFlowMinimumBurstFactor = 1.0;
// A reset connection counts as last heard from this many milliseconds ago.
constexpr uint32_t kFlowResetReceiveAgeMs = 1500;
