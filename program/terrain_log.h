// The sample terrain's log lines: each terrain asset once (its name, samples and patch levels), the
// patches every camera drew of each terrain on frame 1 with their levels (and the trees it drew:
// batches, mesh trees and billboards), and now and then the height
// of the ball that fell onto a terrain against the terrain's height below it.
#pragma once

#include <cstdint>

void LogTerrains(uint64_t frame);
