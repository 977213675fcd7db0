#include "network/sync/remote_calls.h"

#include "network/session/network_manager.h"

void InstallRemoteCallHooks(NetworkSyncHooks& hooks) { (void)hooks; }
