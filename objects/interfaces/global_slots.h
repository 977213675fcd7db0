// The 28 global slots: project-wide singletons (slots 0-23, GlobalManager objects loaded at start-up
// from the global-managers file, where the object of slot i has local id i + 1) and per-scene ones
// (slots 24-27, PerSceneManager objects set by scene loading). Every subsystem reaches its singleton
// through GetGlobalSlot with a fixed slot number. Also the two start-up loaders of the managers.
#pragma once

#include <cstdint>

#include "foundation/text/core_string.h"
#include "objects/core/object.h"

constexpr int32_t kGlobalSlotCount = 28;
constexpr int32_t kGlobalManagerSlotCount = 24;
constexpr int32_t kFirstPerSceneSlot = 24;

// Slots this system assigns.
constexpr int32_t kSlotApplicationSettings = 0;
constexpr int32_t kSlotInputConfig = 1;
constexpr int32_t kSlotTagAndLayerRegistry = 2;
constexpr int32_t kSlotAudioSystemManager = 3;
constexpr int32_t kSlotBuiltinResourceRegistry = 4;
constexpr int32_t kSlotScriptManager = 5;
constexpr int32_t kSlotGraphicsConfig = 6;
constexpr int32_t kSlotFrameClock = 7;
constexpr int32_t kSlotTimedCallScheduler = 8;
constexpr int32_t kSlotBuildSettings = 10;
constexpr int32_t kSlotRenderPresetTable = 11;
constexpr int32_t kSlotNetworkManager = 13;
constexpr int32_t kSlotSecondaryNetworkManager = 14;
constexpr int32_t kSlotVrpnDeviceRegistry = 18;
constexpr int32_t kSlotSystemInformation = 22;
constexpr int32_t kSlotSceneVisibilitySettings = 24;

// The class an asset of the preload file must have: an asset that lists object ids.
constexpr ClassId kPreloadTableClassId = 150;

// Words 0-27: the object of each slot (null when empty). Words 28-55: the class each slot's object
// must be, null until looked up (or when no class has the slot's expected name).
struct GlobalSlotTable {
  Object* objects[kGlobalSlotCount];
  TypeInfo* expectedTypes[kGlobalSlotCount];
};

GlobalSlotTable& GetGlobalSlotTable();
// The index is not checked: callers pass constants 0-27.
inline Object* GetGlobalSlot(int32_t index) { return GetGlobalSlotTable().objects[index]; }
inline void SetGlobalSlot(int32_t index, Object* object) { GetGlobalSlotTable().objects[index] = object; }
inline bool HasGlobalSlot(int32_t index) { return GetGlobalSlotTable().objects[index] != nullptr; }
// Empties every slot that holds object.
void ClearGlobalSlotsHolding(const Object* object);
// Empties all 56 words (shutdown, tests).
void ResetGlobalSlotTable();

// The class name each slot's object must have; null for slots whose managers the subsystems that use
// them have not named.
const char* GetGlobalSlotClassName(int32_t index);
// After all classes are registered: the expected classes, looked up by exact name.
void InitializeGlobalSlotTypes();
void LookUpGlobalSlotTypes();

// Fills slots 0, 1, 10, 6, 11 and 19, in this order, from the global-managers file. Stops at the
// first slot that stays empty or whose object is not of its expected class and returns an error text
// naming the class and the slot (the slot keeps what was found; later slots stay as they were).
// Empty on success.
// entry point for callers outside the engine: nothing in game calls it; game's start-up loads the slots through
// LoadGlobalManagerSlots, which also logs the classes not in this build.
CoreString LoadEssentialGlobalManagers(const char* globalManagersPath);
// Fills the slots of mask (bits 0-23) whose expected class is known, without checks, then loads the
// objects that the preload file's id list names and the preload file itself. Error texts for a
// missing preload asset and for a failing load of its file; empty on success.
// entry point for callers outside the engine: nothing in game calls it; game's start-up loads the further slots through
// LoadGlobalManagerSlots and reads assets when first used, without a preload table.
CoreString LoadGlobalManagersByMask(const char* globalManagersPath, const char* preloadFilePath, uint32_t mask);

// What the loader needs of the preload asset (class 150): the ids it lists. The scene-loading code,
// which defines the class, installs the reader; until then the asset lists nothing.
using PreloadIdReader = void (*)(Object* preloadAsset, DynamicArray<GlobalObjectId>& ids);
void SetPreloadIdReader(PreloadIdReader reader);

// The program-wide world-running flag: set, the world runs (the frame's simulation phases do their
// work). `game` is the player, so it stays set for the whole run; the readers' other path, for a
// program that does not run the world, is reached through the setter (tests).
bool GetGlobalModeFlag();
void SetGlobalModeFlag(bool running);
