// The engine's start-up phases, each a function that answers whether it succeeded, and the platform
// services around them. GameMain calls each once, in order; a failure ends the program through
// FatalError with the caller's message. Services that have not landed in this build keep their slot
// empty, and the phase says so in the log.
#pragma once

#include <cstdint>

#include "foundation/text/core_string.h"

// Once per process: the main thread, its heap, the file system and the registered init callbacks.
void InitializeMainThreadServices();
// Entry point for tests' checks: whether the once-per-process services ran; game has no reader.
bool AreMainThreadServicesInitialized();
// Undoes InitializeMainThreadServices: exit callbacks, file system, heaps, log. 0 when it had not run.
int32_t ShutdownPlatform();

// Phase one: object model, object files, modules, frame hooks, the main archive and the essential
// global managers. False (with the cause as error detail) on failure.
bool InitializeEngine(const CoreString& dataFolder);
bool InitializeEngineCore(const CoreString& dataFolder);
// Phase two: the render device, the job workers and the remaining global managers.
bool StartGraphics(uint32_t flags);
bool InitializeEngineSecondPhase(uint32_t flags);
// Activates what is loaded and loads the first scene (synchronously: the scene loading of this build
// has no asynchronous operation yet). False when the first scene could not be loaded.
bool StartRuntime();
bool LoadFirstScene();
// A splash that claims the start in place of the first scene's load (the headset's): whether it
// shows, and its begin. Null hooks (the default) never claim it.
struct StartupSplashHooks {
  bool (*hasSplash)() = nullptr;
  void (*begin)() = nullptr;
};
void SetStartupSplashHooks(const StartupSplashHooks* hooks);

// What the start-up loaded, for its log and for tests.
struct StartupCounts {
  int32_t managersLoaded = 0;
  int32_t managersAbsent = 0;  // slots whose class is not part of this build
  int32_t sceneObjects = 0;
  int32_t sceneEntities = 0;
  int32_t sceneTransforms = 0;
};
const StartupCounts& GetStartupCounts();

// The global managers of the given slots from the global-managers file, where the object of slot i
// has local id i + 1. A slot whose class this build does not have stays empty (logged). With
// essential set, a slot whose object is missing or of another class is an error: its text is
// returned (empty on success).
CoreString LoadGlobalManagerSlots(const char* path, const int32_t* slots, int32_t count, bool essential);
// The managers start-up cannot go on without, in their loading order.
constexpr int32_t kEssentialManagerSlots[] = {0, 1, 10, 6, 11, 19};

// The start-up resolution and mode: the stored preferences (the settings' defaults where missing; the
// desktop's size for a full screen at native size), set through the display manager. False when the
// display manager refuses every mode it tried.
bool InitializeScreen();
