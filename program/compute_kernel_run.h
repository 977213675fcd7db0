// The compute programs of the loaded scene at work: on the first frame, each program with a kernel
// "ScaleValues" (the sample's) scales 256 values through its "Source" and "Target" buffers with the
// constants "scale" and "offset"; the values read back are compared with a plain loop and the log
// says whether they all agreed.
#pragma once

#include <cstdint>

// Logs "compute: <program> kernel ScaleValues over <n> values: all equal a plain loop", or the first
// value that differs, or why the kernel did not run.
void RunSceneComputeKernels(uint64_t frame);
