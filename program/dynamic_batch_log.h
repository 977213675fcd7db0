// Dynamic batching in the log: on the first and third frame and every 30th after, the number of
// renderers the batch jobs have written so far as whole transformed parts, so that a run shows the
// small meshes of its scene going through the batch's transform.
#pragma once

#include <cstdint>

// Logs "frame <f>: dynamic batching has transformed <N> renderer parts".
void LogDynamicBatching(uint64_t frame);
