// The fixed curve names of a humanoid clip's 155 channels (the explicit motion, the body root, the
// four goals, the body and hand channels and the translation offsets) and the look-up of a curve
// name's CRC-32 to its channel. The tables are built once; every call is thread-safe.
#pragma once

#include <cstdint>

constexpr int kHumanoidCurveCount = 155;
constexpr int kHumanoidCurveNameSize = 128;

// Builds the names and the sorted ids once (later calls wait for or skip the first).
void InitHumanoidCurveTables();
// The name of channel 0..154 (builds the tables first when needed).
// entry point for tests' checks: a humanoid channel's name; game has no reader.
const char* GetHumanoidCurveName(int32_t channel);
// The channel whose name has this CRC-32; -1 when none has.
// entry point for callers outside the engine that look a humanoid channel up by name hash: nothing in game calls it.
int32_t FindHumanoidCurveIndex(uint32_t hash);
