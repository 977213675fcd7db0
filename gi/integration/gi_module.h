// The GI module: started from the engine's start-up list, it installs the allocator bridge into the
// runtime, creates the GiEngineManager, publishes it as the GI module interface, registers its stop
// before every object is destroyed and puts its per-frame update into frame slot 74. The stop
// destroys the manager (and with it the runtime context) before the bridge is uninstalled, since the
// context frees runtime memory through it.
#pragma once

#include <cstdint>

#include "gi/runtime/memory/gi_memory.h"

class GiEngineManager;

// The runtime's allocator on the engine's tagged memory (label 79, the asked alignment, null on failure).
class GiAllocatorBridge : public GiAllocator {
 public:
  void* Allocate(uint32_t size, uint32_t alignment, const char* file, int32_t line, const char* site) override;
  void Free(void* block, uint32_t aligned, const char* file, int32_t line, const char* site) override;
  void* Reallocate(void* block, uint32_t size, uint32_t alignment, const char* file, int32_t line,
                   const char* site) override;
};

// Told of the bridge's traffic and of the module's stop steps, for tests: "allocate", "free",
// "uninstall" (GiSetAllocator(null)), "bridge freed". Null: nobody is told.
using GiModuleObserver = void (*)(const char* event);
void SetGiModuleObserver(GiModuleObserver observer);

// An engine start-up callback (answers 1).
int32_t StartGiModule();
// Installs what the runtime asks of this side: the gather and record-block services (the entries
// named absent in the builders' header stay so). Start-up calls it before any runtime object exists.
void GiInstallModuleEngineServices();
void StopGiModule();
// Frame slot 74: the manager's update while one exists.
void UpdateGiModuleFrame();
GiEngineManager* GetGiManager();
bool IsGiModuleAvailable();
