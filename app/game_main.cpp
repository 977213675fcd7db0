#include "app/game_main.h"

#include <cinttypes>
#include <cstdio>

#include "foundation/memory_manager.h"
#include "foundation/report.h"

namespace {
void LogMemoryUse(const char* when) {
  LogFormatted("memory %s: %" PRIu32 " bytes used, %" PRIu32 " bytes reserved\n", when, GetMemoryUsedBytes(),
               GetMemoryReservedBytes());
}
}  // namespace

int GameMain(int, char**) {
  InitializeMainThreadHeap();
  LogMemoryUse("after set-up");

  char usage[4096];
  FormatMemoryUsageReport(usage, sizeof usage);
  LogFormatted("%s", usage);

  // Exercise the main heap groups once so the run shows them serving.
  const MemoryTag tags[] = {kMemoryTagDefault, kMemoryTagThreadTemp, kMemoryTagFrame, kMemoryTagOperatorNew,
                            kMemoryTagString};
  void* blocks[sizeof tags / sizeof tags[0]];
  for (size_t i = 0; i < sizeof tags / sizeof tags[0]; ++i) blocks[i] = ENGINE_ALLOCATE(4096, tags[i]);
  LogMemoryUse("with five 4 KiB blocks");
  for (size_t i = 0; i < sizeof tags / sizeof tags[0]; ++i) ENGINE_FREE(blocks[i], tags[i]);

  ShutdownMemoryManager();
  LogFormatted("memory manager torn down; the bootstrap heap serves from here on\n");
  return 0;
}
