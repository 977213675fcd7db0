// The program's GI runtime: its allocator on the engine's tagged memory, its reports into the
// engine's report path, its parallel work run as jobs of the engine's job system, the manager, and
// the worker thread. Frame slot 74 asks for one update a frame; the quit stops it before the job
// system goes.
#pragma once

#include <cstdint>

class GiManager;

// Installs the allocator, creates the manager and starts the worker; logs "GI runtime: started, N
// workers". False (reported) when the manager or its scheduler could not be made.
bool StartGiModule();
// Sync, the worker stopped, the manager destroyed, the allocator cleared, one log line with the
// counts. Nothing when the runtime does not run.
void StopGiModule();
// The running manager, or null.
GiManager* GetGiRuntimeManager();
// Frame slot 74: the manager's update (deferred releases, the frame's preparation, one update
// requested).
void GlobalIlluminationFrameHook();

// The program's steps: StartGiModule and the frame slot; StopGiModule at the quit (and at the end,
// for a quit that never came).
bool StartGiRuntime();
void StopGiRuntime();
