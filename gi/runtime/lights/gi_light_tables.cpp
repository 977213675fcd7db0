/*
 * Keeps the per-light arrays of systems and table-3 objects in step with the scheduler's light
 * tables as lights come and go. Storing a light goes through StoreLightRecord, whose callback
 * inserts or removes a position in the arrays, while removing one takes it out of its table first
 * and then closes the gap in the arrays. Everything that reads the arrays, such as the flag
 * writers and the object setters, computes positions from the current table sizes, so a table and
 * its arrays must change together. Changes to single lights end in OnLightsChanged, while the bulk
 * removals skip it.
 */
#include "gi/runtime/lights/gi_light_tables.h"

#include <cstring>

#include "gi/integration/gi_engine_services.h"
#include "gi/runtime/lights/gi_light_descriptions.h"
#include "gi/runtime/lights/gi_light_records.h"
#include "gi/runtime/objects/gi_linking.h"
#include "gi/runtime/objects/gi_objects.h"
#include "gi/runtime/platform/gi_report.h"

namespace {


GiKeyedDataHolder* Light(const GuidObjectTable& table, uint32_t i) {
  return static_cast<GiKeyedDataHolder*>(table.objects.begin[i]);
}

// The identifier is the first four bytes of the light's stored copy. It is taken with memcpy, so
// the copy needs no particular alignment. A null light, a missing copy or a capacity below four
// bytes gives 0.
uint32_t Identifier(const GiKeyedDataHolder* light) {
  uint32_t word = 0;
  if (light != nullptr && light->copy != nullptr && light->capacity >= sizeof word) {
    std::memcpy(&word, light->copy, sizeof word);
  }
  return word;
}

// The index found is accepted only if it lies inside the table and the key stored there equals the
// one asked for. Callers can therefore read -1 as "not in this table" and use any other result as
// an index directly.
int32_t Position(const GuidObjectTable& table, const GiHashKey& key) {
  const int32_t at = FindGuidRecord(table.keys, key);
  return at >= 0 && static_cast<uint32_t>(at) < table.Size() && table.keys.begin[at] == key ? at : -1;
}

// Every system of table 0 and every table-3 object as its runtime class (null otherwise).
template <typename Visit>
void ForEachSystem(const GiUpdateScheduler& scheduler, Visit visit) {
  const GuidObjectTable& systems = scheduler.keyedTables[0];
  for (uint32_t i = 0; i < systems.Size(); ++i) {
    // Table entries are untyped, so each one is first cast to the base class it stands for. Only
    // then can dynamic_cast test for the runtime class, and entries that are null or of another
    // class are passed over.
    if (auto* system = dynamic_cast<GiRuntimeSystem*>(static_cast<GiSystem*>(systems.objects.begin[i]))) {
      visit(*system);
    }
  }
}
template <typename Visit>
void ForEachTable3Object(const GiUpdateScheduler& scheduler, Visit visit) {
  const GuidObjectTable& objects = scheduler.keyedTables[3];
  for (uint32_t i = 0; i < objects.Size(); ++i) {
    if (auto* object = dynamic_cast<GiRuntimeTable3Object*>(static_cast<GiTable3Object*>(objects.objects.begin[i]))) {
      visit(*object);
    }
  }
}

// The engine decides how large a light's buffer is for this data. A size of 0 means that no buffer
// is needed and gives null, which looks the same to the caller as a failed allocation.
void* NewLightBuffer(const void* data) {
  const uint32_t bytes = GiGetEngineServices().perLightBufferBytes(data, 2);
  return bytes != 0 ? GiAllocate(bytes, 16, __FILE__, __LINE__, "InsertLightPosition") : nullptr;
}

void NoteRefusedGrowth(bool ok) {
  if (!ok) GiReport(kGiSeverityError, "GI lights: a per-light array cannot grow; its position is missing");
}

// Removes table-5 position index from one object's arrays (the buffer released first).
template <typename Object>
void RemoveFirstPosition(Object& object, uint32_t index) {
  // The number of light records decides whether the object has this position at all. The other
  // arrays are tested one by one because an earlier refused growth may have left any of them
  // shorter.
  if (object.lightRecords.Size() <= index) return;
  if (index < object.lightBuffers.Size()) {
    // First-light buffers are allocated by InsertFirstPosition and belong to the object, so the
    // block must be freed before its pointer leaves the array.
    GiFree(object.lightBuffers.begin[index], __FILE__, __LINE__, "RemoveLightPosition");
    object.lightBuffers.RemoveAt(index);
  }
  object.lightRecords.RemoveAt(index);
  if (index < object.lightMarks.Size()) object.lightMarks.RemoveAt(index);
  if (index < object.lightValues.Size()) object.lightValues.RemoveAt(index);
}

// Buffers of table-6 lights follow those of table 5, so with 3 table-5 lights the table-6 light at
// index 1 has its buffer at 3 + 1 = 4, but its value at 1. The buffer is not freed, because
// SetSystemLightObject and SetLightObject put the caller's pointer there.
template <typename Object>
void RemoveSecondPosition(Object& object, uint32_t firstCount, uint32_t index) {
  if (firstCount + index < object.lightBuffers.Size()) object.lightBuffers.RemoveAt(firstCount + index);
  if (index < object.secondLightValues.Size()) object.secondLightValues.RemoveAt(index);
}

void RemoveByte(GiByteVector& bytes, uint32_t index) {
  const int32_t size = bytes.Size();
  if (index >= static_cast<uint32_t>(size)) return;
  // Closes the gap by moving the tail down one byte. With 5 bytes and index 1, the 5 - 1 - 1 = 3
  // bytes from index 2 move to index 1. The ranges overlap, so memcpy would not do.
  std::memmove(bytes.begin + index, bytes.begin + index + 1, static_cast<size_t>(size) - index - 1);
  --bytes.end;
}

void FreeLight(GiKeyedDataHolder* light) {
  if (light != nullptr) light->Release();
}

// The light leaves its table first, then its positions go, then the scheduler is told, and only at
// the end is the light freed, so it still exists while OnLightsChanged runs. An absent key gives a
// negative index and changes nothing. Table-7 lights have no positions to remove.
void RemoveLight(GiUpdateScheduler& scheduler, int table, const GiHashKey& key, bool tell) {
  int32_t index;
  auto* light = static_cast<GiKeyedDataHolder*>(scheduler.keyedTables[table].Remove(key, &index));
  if (index < 0) return;
  if (table == kGiTableFirstLights) scheduler.RemoveLightPosition(static_cast<uint32_t>(index), true);
  if (table == kGiTableSecondLights) scheduler.RemoveLightPosition(static_cast<uint32_t>(index), false);
  if (tell) scheduler.OnLightsChanged();
  FreeLight(light);
}

bool FlagApplies(const GiKeyedDataHolder* light, int32_t group, uint32_t mask) {
  return light != nullptr && light->group == group && (light->mask & mask) != 0;
}

// One flag per light: the buffer of its position when it applies, else 1.
uintptr_t* WriteFlags(const GiUpdateScheduler& scheduler, const GiVector<void*>& buffers, uint32_t mask,
                      int32_t group, uintptr_t* out, uint8_t* changed) {
  // Walks tables 5, 6 and 7 in that order, so out needs room for as many flags as the three tables
  // hold together. A light that applies but has no buffer gives 0, which differs from the 1 of a
  // light that does not apply.
  const uint32_t firstCount = scheduler.keyedTables[kGiTableFirstLights].Size();
  for (int table = kGiTableFirstLights; table <= kGiTableThirdLights; ++table) {
    const GuidObjectTable& lights = scheduler.keyedTables[table];
    for (uint32_t i = 0; i < lights.Size(); ++i) {
      const GiKeyedDataHolder* light = Light(lights, i);
      // The changed byte is gathered from each light, including those whose group or mask does not
      // match.
      if (light != nullptr) *changed |= light->changed;
      uintptr_t flag = 1;
      if (FlagApplies(light, group, mask)) {
        // With 3 lights in table 5, the light at index 1 of table 6 reads buffer 3 + 1 = 4. Table
        // 7 also gets a number here, but the next test keeps it from being used.
        const uint32_t position = table == kGiTableFirstLights ? i : firstCount + i;
        flag = table != kGiTableThirdLights && position < buffers.Size()
                   ? reinterpret_cast<uintptr_t>(buffers.begin[position])
                   : 0;
      }
      *out++ = flag;
    }
  }
  return out;
}

}  // namespace

void GiUpdateScheduler::RemoveLightPosition(uint32_t index, bool fromTable5) {
  const uint32_t firstCount = keyedTables[kGiTableFirstLights].Size();
  if (fromTable5) {
    ForEachSystem(*this, [&](GiRuntimeSystem& system) {
      if (system.data != nullptr) RemoveFirstPosition(system, index);
      // The flag bytes go with their lights (every system has one per table-5 light).
      RemoveByte(system.lightBytes, index);
    });
    // Table-3 objects without data are skipped entirely, flag bytes included, whereas systems lose
    // the byte even without data. InsertLightPosition makes the same distinction, and the two must
    // stay matched or the bytes drift away from their lights.
    ForEachTable3Object(*this, [&](GiRuntimeTable3Object& object) {
      if (object.data == nullptr) return;
      RemoveFirstPosition(object, index);
      RemoveByte(object.lightBytes, index);
    });
    return;
  }
  // Table 6 is removed from already, table 5 not: its count is the number of positions before.
  ForEachSystem(*this, [&](GiRuntimeSystem& system) {
    if (system.data != nullptr) RemoveSecondPosition(system, firstCount, index);
  });
  ForEachTable3Object(*this, [&](GiRuntimeTable3Object& object) {
    if (object.data != nullptr) RemoveSecondPosition(object, firstCount, index);
  });
}

namespace {

bool InsertByte(GiByteVector& bytes, uint32_t index) {
  const int32_t size = bytes.Size();
  // An index equal to the size appends, and a larger one is refused before anything changes. With
  // 4 bytes and index 1, the array grows to 5, three bytes move up by one, and byte 1 becomes 0.
  if (index > static_cast<uint32_t>(size) || !bytes.Resize(size + 1, 0)) return false;
  std::memmove(bytes.begin + index + 1, bytes.begin + index, static_cast<size_t>(size) - index);
  bytes.begin[index] = 0;
  return true;
}

template <typename Object>
void InsertFirstPosition(Object& object, uint32_t index, uint32_t value) {
  // The buffer is allocated before there is a slot for it, so when the slot is refused it has no
  // owner and is freed at once.
  void* buffer = NewLightBuffer(object.data);
  if (!object.lightBuffers.InsertAt(index, buffer)) {
    GiFree(buffer, __FILE__, __LINE__, "InsertLightPosition");
    NoteRefusedGrowth(false);
  }
  NoteRefusedGrowth(object.lightRecords.InsertAt(index, GiLightRecord{}));
  NoteRefusedGrowth(object.lightMarks.InsertAt(index, 0xFFFFFFFFu));
  NoteRefusedGrowth(object.lightValues.InsertAt(index, value));
}

}  // namespace

void GiUpdateScheduler::InsertLightPosition(uint32_t index, int32_t recordKind) {
  // Kind 2 is the kind that receives a table-5 position. Any other kind reaching this method is
  // treated as a table-6 light.
  if (recordKind == 2) {
    ForEachSystem(*this, [&](GiRuntimeSystem& system) {
      if (system.data != nullptr) InsertFirstPosition(system, index, system.LightValue(system.data));
      NoteRefusedGrowth(InsertByte(system.lightBytes, index));
    });
    ForEachTable3Object(*this, [&](GiRuntimeTable3Object& object) {
      if (object.data == nullptr) return;
      InsertFirstPosition(object, index, 0);
      NoteRefusedGrowth(InsertByte(object.lightBytes, index));
    });
    return;
  }
  // The table-5 positions come first; the new table-6 light's object is set by the caller later.
  auto second = [&](auto& object) {
    if (object.data == nullptr) return;
    // The object's own record count serves as its number of table-5 positions. The slot starts as
    // null, and WriteFlags passes that on as 0 until an object is set.
    NoteRefusedGrowth(object.lightBuffers.InsertAt(object.lightRecords.Size() + index, nullptr));
    NoteRefusedGrowth(object.secondLightValues.InsertAt(index, 0));
  };
  ForEachSystem(*this, second);
  ForEachTable3Object(*this, second);
}

int32_t GiUpdateScheduler::PrepareLightIds() {
  lightIdCount = static_cast<int32_t>(keyedTables[kGiTableFirstLights].Size() + keyedTables[kGiTableThirdLights].Size() +
                                      keyedTables[kGiTableSecondLights].Size());
  // The block only ever grows: with room for 8 ids, 5 lights keep it and 9 lights replace it by
  // one for exactly 9. The old ids are dropped, not copied, as GatherLightIds rewrites the whole
  // list. If the allocation fails, the capacity becomes 0 while the count stays true, so callers
  // have to compare the two.
  if (lightIdCapacity < lightIdCount) {
    GiFreeCountedArray(lightIds, __FILE__, __LINE__, "CountLights");
    lightIds = static_cast<uint32_t*>(GiAllocateCountedArray(static_cast<uint32_t>(lightIdCount), 4, 4, __FILE__,
                                                              __LINE__, "CountLights"));
    lightIdCapacity = lightIds != nullptr ? lightIdCount : 0;
  }
  return lightIdCount;
}

void GiUpdateScheduler::SetLightObjectA(GiLightObjectRecord& request) { SetSystemLightObject(*this, request); }
void GiUpdateScheduler::SetLightObjectB(GiLightObjectRecord& request) { SetLightObject(*this, request); }

bool StoreLightRecord(GiUpdateScheduler& scheduler, const GiKeyedDataRecord& record) {
  // The callback captures nothing and gets its state through a plain pointer. That pointer leads
  // into this stack frame, so the callback may run only while StoreGiKeyedData is running.
  struct Context {
    GiUpdateScheduler* scheduler;
    int32_t kind;
  } context{&scheduler, record.kind};
  GiLinkTables tables;
  tables.tables = scheduler.keyedTables;
  tables.firstLightCount = scheduler.keyedTables[kGiTableFirstLights].Size();
  tables.secondLightCount = scheduler.keyedTables[kGiTableSecondLights].Size();
  return StoreGiKeyedData(
      tables, record,
      [](void* data, int table, uint32_t index, bool inserted) {
        auto* c = static_cast<Context*>(data);
        if (inserted) {
          c->scheduler->InsertLightPosition(index, c->kind);
        } else {
          c->scheduler->RemoveLightPosition(index, table == kGiTableFirstLights);
        }
      },
      &context);
}

void GiUpdateScheduler::AddOrUpdateLight(const GiLightUpdateBlock& block) {
  // The record below points at this local source instead of owning bytes, so it is valid only for
  // the length of this call.
  GiLightSource source;
  if (block.light == nullptr || !BuildLightSource(*block.light, source)) {
    GiReport(kGiSeverityError, "GiUpdateScheduler::AddOrUpdateLight: a light of no known kind was refused");
    return;
  }
  GiKeyedDataRecord record;
  record.key = block.key;
  record.kind = static_cast<int32_t>(source.kind);
  record.secondFlag = block.secondFlag;
  record.bytes = &source;
  record.byteCount = sizeof source;
  record.counters[0] = static_cast<uint32_t>(block.firstWord);
  record.counters[1] = static_cast<uint32_t>(block.secondWord);
  record.changeFlag = 1;
  if (!StoreLightRecord(*this, record)) {
    GiReport(kGiSeverityError, "GiUpdateScheduler::AddOrUpdateLight: the light's record could not be stored");
    return;
  }
  OnLightsChanged();
}

void GiUpdateScheduler::ShutdownTables() { ClearLightsAndTable1(*this); }

uint32_t CountStoredLights(const GiScheduler& scheduler) {
  return scheduler.keyedTables[kGiTableFirstLights].Size() + scheduler.keyedTables[kGiTableSecondLights].Size() +
         scheduler.keyedTables[kGiTableThirdLights].Size();
}

void RemoveTable5Light(GiUpdateScheduler& scheduler, const GiHashKey& key) {
  RemoveLight(scheduler, kGiTableFirstLights, key, true);
}
void RemoveTable6Light(GiUpdateScheduler& scheduler, const GiHashKey& key) {
  RemoveLight(scheduler, kGiTableSecondLights, key, true);
}
void RemoveTable7Light(GiUpdateScheduler& scheduler, const GiHashKey& key) {
  RemoveLight(scheduler, kGiTableThirdLights, key, true);
}

// The key alone does not tell which table holds the light, so all three are tried. Tables without
// the key change nothing and do not notify.
void RemoveLightEverywhere(GiUpdateScheduler& scheduler, const GiHashKey& key) {
  RemoveTable5Light(scheduler, key);
  RemoveTable6Light(scheduler, key);
  RemoveTable7Light(scheduler, key);
}

// Lights are removed one at a time through RemoveLight, so the per-light arrays shrink along with
// tables 5 and 6.
void RemoveAllLights(GiUpdateScheduler& scheduler) {
  for (int table = kGiTableFirstLights; table <= kGiTableThirdLights; ++table) {
    GuidObjectTable& lights = scheduler.keyedTables[table];
    while (lights.Size() != 0) RemoveLight(scheduler, table, lights.keys.begin[0], false);
  }
}

// Unlike RemoveAllLights, this leaves the per-light arrays as they are and does not notify. It is
// what ShutdownTables runs, after the manager has drained the scheduler's tasks.
void ClearLightsAndTable1(GiUpdateScheduler& scheduler) {
  for (int table = kGiTableFirstLights; table <= kGiTableThirdLights; ++table) {
    GuidObjectTable& lights = scheduler.keyedTables[table];
    for (uint32_t i = 0; i < lights.Size(); ++i) FreeLight(Light(lights, i));
    lights.Clear();
  }
  GuidObjectTable& auxiliary = scheduler.keyedTables[kGiTableAuxiliary];
  for (uint32_t i = 0; i < auxiliary.Size(); ++i) {
    if (auto* object = static_cast<GiRuntimeObject*>(auxiliary.objects.begin[i])) object->Release();
  }
  auxiliary.Clear();
}

int32_t CountLights(GiUpdateScheduler& scheduler) { return scheduler.PrepareLightIds(); }

uint32_t* GatherLightIds(GiUpdateScheduler& scheduler) {
  const int32_t count = scheduler.PrepareLightIds();
  uint32_t* out = scheduler.lightIds;
  // Without a block the result is null, and with one that is too small it is the start of the
  // block. In both cases nothing has been written.
  if (out == nullptr || count > scheduler.lightIdCapacity) return out;
  for (int table = kGiTableFirstLights; table <= kGiTableThirdLights; ++table) {
    const GuidObjectTable& lights = scheduler.keyedTables[table];
    for (uint32_t i = 0; i < lights.Size(); ++i) *out++ = Identifier(Light(lights, i));
  }
  return out;
}

uint8_t GetSystemLightFlags(const GiUpdateScheduler& scheduler, const GiSystem* system, int32_t group,
                            uintptr_t* out) {
  uint8_t changed = 0;
  const auto* runtime = dynamic_cast<const GiRuntimeSystem*>(system);
  // A system that is null or of another class is treated as having no buffers and a mask with all
  // bits set, so lights of the group with a nonzero mask give 0 and the rest give 1.
  static const GiVector<void*> kNone;
  WriteFlags(scheduler, runtime != nullptr ? runtime->lightBuffers : kNone,
             runtime != nullptr ? runtime->lightMask : 0xFFFFFFFFu, group, out, &changed);
  return changed;
}

uintptr_t* GetTable3LightFlags(const GiUpdateScheduler& scheduler, const GiTable3Object* object, int32_t group,
                               uintptr_t* out) {
  uint8_t changed = 0;
  const auto* runtime = dynamic_cast<const GiRuntimeTable3Object*>(object);
  static const GiVector<void*> kNone;
  return WriteFlags(scheduler, runtime != nullptr ? runtime->lightBuffers : kNone,
                    runtime != nullptr ? runtime->lightMask : 0xFFFFFFFFu, group, out, &changed);
}

void SetSystemLightObject(GiUpdateScheduler& scheduler, const GiLightObjectRecord& request) {
  auto* system = dynamic_cast<GiRuntimeSystem*>(static_cast<GiSystem*>(scheduler.keyedTables[0].Find(request.systemKey)));
  if (system == nullptr || system->data == nullptr) return;
  const int32_t q = Position(scheduler.keyedTables[kGiTableSecondLights], request.lightKey);
  if (q < 0) return;
  const uint32_t position = scheduler.keyedTables[kGiTableFirstLights].Size() + static_cast<uint32_t>(q);
  // Setting the pointer that is already there ends here, so repeated calls do not notify the
  // scheduler again.
  if (position >= system->lightBuffers.Size() || system->lightBuffers.begin[position] == request.object) return;
  system->lightBuffers.begin[position] = request.object;
  scheduler.OnLightsChanged();
}

void SetLightObject(GiUpdateScheduler& scheduler, const GiLightObjectRecord& request) {
  // Handles the case of a system and a table-6 light. What follows deals with a table-5 light of
  // that system or, if no system with data has the key, with a table-3 object under the same key.
  SetSystemLightObject(scheduler, request);
  const int32_t p = Position(scheduler.keyedTables[kGiTableFirstLights], request.lightKey);
  auto* system = dynamic_cast<GiRuntimeSystem*>(static_cast<GiSystem*>(scheduler.keyedTables[0].Find(request.systemKey)));
  if (system != nullptr && system->data != nullptr) {
    // The per-light setter copies the caller's data into the light's slot.
    if (p >= 0 && (static_cast<uint32_t>(p) >= system->lightBuffers.Size() ||
                   system->lightBuffers.begin[p] != request.object)) {
      system->SetVisibilityData(p, request.object);
    }
    return;
  }
  auto* object = dynamic_cast<GiRuntimeTable3Object*>(
      static_cast<GiTable3Object*>(scheduler.keyedTables[3].Find(request.systemKey)));
  if (object == nullptr || object->data == nullptr) return;
  if (p >= 0) {
    // For a table-3 object the setter is called without comparing pointers first. A key found in
    // table 5 ends the search, so table 6 is consulted only when p is negative.
    object->SetVisibilityData(p, request.object);
    return;
  }
  const int32_t q = Position(scheduler.keyedTables[kGiTableSecondLights], request.lightKey);
  if (q < 0) return;
  const uint32_t position = scheduler.keyedTables[kGiTableFirstLights].Size() + static_cast<uint32_t>(q);
  if (position >= object->lightBuffers.Size() || object->lightBuffers.begin[position] == request.object) return;
  object->lightBuffers.begin[position] = request.object;
  scheduler.OnLightsChanged();
}

bool ReserveBytes(GiByteVector& bytes, int64_t count) {
  if (count < bytes.Size() || count > kGiMaxVectorElements) return false;
  GiByteVector grown;
  if (!grown.Init(static_cast<int32_t>(count))) return false;
  const int32_t size = bytes.Size();
  if (size != 0) std::memcpy(grown.begin, bytes.begin, static_cast<size_t>(size));
  grown.end = grown.begin + size;
  // The old block is released only after its bytes have been copied, and a refused Init returns
  // earlier, leaving the vector untouched.
  bytes.Release();
  bytes = grown;
  return true;
}
