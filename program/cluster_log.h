// The cluster service in the batch log and in the program's modules: every 30th frame of the frame
// clock a node logs the value its next shared random draw would give and the clock's frame time, so
// that the logs of a master and its slaves can be laid side by side.
#pragma once

#include <cstdint>

constexpr int32_t kClusterLogInterval = 30;

// "cluster: frame <n> random <next draw> time <frame time>" while the message service exists and the
// clock's frame count is a multiple of the interval. The draw is made on a copy of the state.
void LogClusterFrame();

// The message service's module. A cluster node seeds the shared random state from its process and
// the clock first, as a game seeded at start would: each node then has a sequence of its own until
// the master's snapshots bring them together.
void RegisterClusterRuntimeModule();
