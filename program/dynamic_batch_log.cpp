#include "program/dynamic_batch_log.h"

#include "foundation/reporting/report.h"
#include "program/detail_level_log.h"
#include "render/pipeline/nodes/dynamic_batch_chunks.h"

void LogDynamicBatching(uint64_t frame) {
  if (!IsSceneLogFrame(frame)) return;
  // The jobs of a frame may still run on the workers: the total since the start is what is logged.
  static uint64_t total = 0;
  total += TakeTransformedBatchPartCount();
  LogFormatted("frame %llu: dynamic batching has transformed %llu renderer parts\n",
               static_cast<unsigned long long>(frame), static_cast<unsigned long long>(total));
}
