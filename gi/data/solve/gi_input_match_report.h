// The solve entries' one report for a failed input matching (MatchShInputBuffers or
// MatchClusterInputBuffers): another key, the own cube output buffer of the wrong size, or anything
// else. True, without a report, when the inputs matched.
#pragma once
#include <cstdint>

bool GiInputMatchPassed(int32_t result, const char* operation, const char* owner);
