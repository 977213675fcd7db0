/*
 * Logs a preview of the next shared random draw on interval frames, and seeds the shared state of
 * a master or slave node before the message service's module is registered.
 */
#include "program/cluster_log.h"

#include <unistd.h>

#include <ctime>

#include "app/frame_clock.h"
#include "foundation/math/shared_random_state.h"
#include "foundation/reporting/report.h"
#include "foundation/system/command_line.h"
#include "network/cluster/message_service.h"

void LogClusterFrame() {
  if (GetMessageServiceInterface() == nullptr) return;
  const FrameClock* clock = GetFrameClock();
  if (clock == nullptr || clock->frameCount <= 0 || clock->frameCount % kClusterLogInterval != 0) return;
  // Draw advances the state it is called on, so drawing from a copy leaves the shared sequence as
  // it was.
  SharedRandomState copy = GetSharedRandomState();
  LogFormatted("cluster: frame %d random %u time %.6f\n", clock->frameCount, copy.Draw(), clock->frame.time);
}

void RegisterClusterRuntimeModule() {
  if (HasCommandLineOption(kClusterMasterOption) || HasCommandLineOption(kClusterSlaveOption)) {
    // The product is taken before the XOR. The multiplier is odd, so two nodes with different
    // process ids started in the same second still get different seeds.
    GetSharedRandomState().Seed(static_cast<uint32_t>(getpid()) * 2654435761u ^ static_cast<uint32_t>(std::time(nullptr)));
  }
  RegisterMessageServiceRuntimeModule();
}
