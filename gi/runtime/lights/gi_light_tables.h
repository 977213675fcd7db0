// The scheduler's light tables (5: lights with per-object state, 6: lights whose objects the caller
// sets, 7: lights without per-object state) and the per-light arrays of systems and table-3 objects
// that run parallel to them: position p belongs to the p-th light of table 5, position
// (table-5 count + q) of the buffers to the q-th light of table 6. Runs on the scheduler thread.
#pragma once
#include <cstdint>

#include "gi/runtime/scheduler/gi_scheduler.h"

constexpr int kGiTableFirstLights = 5;
constexpr int kGiTableSecondLights = 6;
constexpr int kGiTableThirdLights = 7;

struct GiKeyedDataRecord;
// Stores a light's record in table 5, 6 or 7 by its kind and flag; a new light of table 5 or 6 gets
// its position in every object's per-light arrays (operation 52), and a light it replaces gives its
// position back first. False when a block is refused.
bool StoreLightRecord(GiUpdateScheduler& scheduler, const GiKeyedDataRecord& record);
// The lights tables 5, 6 and 7 hold together.
uint32_t CountStoredLights(const GiScheduler& scheduler);
// Removes the light of the key from its table (absent: nothing), keeps the per-light arrays
// parallel, tells the scheduler, then frees the light.
void RemoveTable5Light(GiUpdateScheduler& scheduler, const GiHashKey& key);
void RemoveTable6Light(GiUpdateScheduler& scheduler, const GiHashKey& key);
void RemoveTable7Light(GiUpdateScheduler& scheduler, const GiHashKey& key);
void RemoveLightEverywhere(GiUpdateScheduler& scheduler, const GiHashKey& key);
// Every light of tables 5, 6 and 7, without telling the scheduler.
// Entry point for callers dropping every light without telling the scheduler: no part of game calls it.
void RemoveAllLights(GiUpdateScheduler& scheduler);
// Frees every light and empties tables 5 to 7, releases every table-1 object and empties table 1.
void ClearLightsAndTable1(GiUpdateScheduler& scheduler);

int32_t CountLights(GiUpdateScheduler& scheduler);
// Writes the identifier word of every light of table 5, 6, then 7; the end of what was written.
uint32_t* GatherLightIds(GiUpdateScheduler& scheduler);

// One flag per light of tables 5, 6 and 7: the object's buffer of that light (null for table 7)
// when the light's group is group and its mask shares a bit with the object's, else 1. The system
// form answers the OR of the lights' changed bytes, the table-3 form the end of the flags.
uint8_t GetSystemLightFlags(const GiUpdateScheduler& scheduler, const GiSystem* system, int32_t group,
                            uintptr_t* out);
uintptr_t* GetTable3LightFlags(const GiUpdateScheduler& scheduler, const GiTable3Object* object, int32_t group,
                               uintptr_t* out);

// A table-6 light's object for a system; then (SetLightObject) a table-5 light's data through the
// system's (or the key's table-3 object's) per-light setter.
void SetSystemLightObject(GiUpdateScheduler& scheduler, const GiLightObjectRecord& request);
void SetLightObject(GiUpdateScheduler& scheduler, const GiLightObjectRecord& request);

// Exactly count bytes of capacity; refused below the size, above 100000000 or when refused.
bool ReserveBytes(GiByteVector& bytes, int64_t count);
