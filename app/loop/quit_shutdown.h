// Quit and shutdown. A quit request asks the game first (the quit notification; a receiver may
// cancel it through the input manager). Only an accepted request tears the engine down: scene
// objects while their managers still exist, then the managers, then the services, and only then the
// threads the services used. Main thread only.
#pragma once

#include <cstdint>

// The whole quit; false when the game refused it (then everything keeps running).
bool RequestQuit(bool forced);
// The quit notification and the preparations before teardown; false when refused.
bool PrepareQuit(bool forced);
// The engine's teardown, the reverse of the engine's start-up phases.
void ShutdownEngineCore();
// Destroys every registered object in passes: root entities, then every object but the managers,
// then the global managers from slot 27 down to 1, then whatever is left.
void DestroyAllObjects();
// After the loop: quits when not done yet and destroys the main render device; a second call does
// nothing.
void ShutdownAfterLoop();

// Whether the second start-up phase (device and worker services) has run; ShutdownEngineCore
// clears it.
bool IsSecondPhaseDone();
void SetSecondPhaseDone(bool done);
// The object bit that protects an object through the ordinary destruction passes.
constexpr uint32_t kObjectFlagsSurvivesOrdinaryPasses = 0x8000;
