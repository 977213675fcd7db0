// How far a synchronised value may move before a state update carries it again.
#pragma once

inline constexpr float kSyncVectorMaxDifference = 0.001f;
inline constexpr float kSyncRotationMaxDifference = 0.0001f;
inline constexpr float kSyncClipFloatMaxDifference = 0.001f;
// The time stamp of the message info a script's state method gets while its state is written.
inline constexpr double kSyncSendingInfoTime = 0.0;
