// The plain triple loop the mix benchmark measures the engine's level-matrix mix against.
#pragma once

// destination[frame][o] += sum over i of gains[o][i] x source[frame][i] (gains row by row).
void ReferenceMix(float* destination, const float* source, const float* gains, int outputs, int inputs, int frames);
