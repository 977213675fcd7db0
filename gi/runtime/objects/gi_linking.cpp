#include "gi/runtime/objects/gi_linking.h"

namespace {

GiSystem* FindSystem(const GiLinkTables& tables, const GiHashKey& key) {
  return static_cast<GiSystem*>(tables.Systems().Find(key));
}

}  // namespace

bool InsertGiSystem(const GiLinkTables& tables, GiRuntimeSystem* system) {
  if (system == nullptr) return false;
  if (tables.Systems().Find(system->key) == nullptr && !tables.Systems().Insert(system->key, system)) return false;
  system->added = 1;
  system->flags |= kGiSystemFlagInserted;
  return true;
}

bool InsertGiVolume(const GiLinkTables& tables, GiRuntimeVolume* volume, uint8_t* descriptorsDirty) {
  if (volume == nullptr) return false;
  const bool ok = tables.Volumes().Find(volume->key) != nullptr || tables.Volumes().Insert(volume->key, volume);
  if (descriptorsDirty != nullptr) *descriptorsDirty = 1;
  return ok;
}

bool InsertGiTable3Object(const GiLinkTables& tables, GiRuntimeTable3Object* object) {
  if (object == nullptr) return false;
  if (tables.Table3().Find(object->key) == nullptr && !tables.Table3().Insert(object->key, object)) return false;
  object->added = 1;
  return true;
}

bool LinkSystemInputs(const GiLinkTables& tables, GiRuntimeSystem* system) {
  if (system == nullptr) return false;
  system->inputSystems.end = system->inputSystems.begin;
  if (!system->inputSystems.Reserve(static_cast<uint32_t>(system->inputCount))) return false;
  for (int32_t i = 0; i < system->inputCount; ++i) {
    GiSystemInput* input = system->inputs[i];
    GiSystem* source = input != nullptr && input->hasSourceKey != 0 ? FindSystem(tables, input->sourceKey) : nullptr;
    if (input != nullptr) input->source = source;
    system->inputSystems.PushBack(source);
  }
  const GuidObjectTable& systems = tables.Systems();
  for (uint32_t s = 0; s < systems.Size(); ++s) {
    auto* other = static_cast<GiSystem*>(systems.objects.begin[s]);
    if (other == nullptr || other == system || other->CurrentInput() == nullptr) continue;
    for (int32_t i = 0; i < other->inputCount; ++i) {
      GiSystemInput* input = other->inputs[i];
      if (input != nullptr && input->hasSourceKey != 0 && input->sourceKey == system->key) {
        input->source = system;
        if (auto* runtimeOther = dynamic_cast<GiRuntimeSystem*>(other);
            runtimeOther != nullptr && static_cast<uint32_t>(i) < runtimeOther->inputSystems.Size()) {
          runtimeOther->inputSystems.begin[i] = system;
        }
      }
    }
  }
  const GuidObjectTable& volumes = tables.Volumes();
  for (uint32_t v = 0; v < volumes.Size(); ++v) {
    auto* volume = dynamic_cast<GiRuntimeVolume*>(static_cast<GiVolume*>(volumes.objects.begin[v]));
    if (volume == nullptr) continue;
    for (int32_t i = 0; i < volume->sourceCount && i < kGiMaxVolumeSources; ++i) {
      if (volume->sourceKeys[i] == system->key) {
        volume->sourceSystems[i] = system;
        volume->changed = 1;
      }
    }
  }
  const GuidObjectTable& table3 = tables.Table3();
  for (uint32_t t = 0; t < table3.Size(); ++t) {
    auto* object = dynamic_cast<GiRuntimeTable3Object*>(static_cast<GiTable3Object*>(table3.objects.begin[t]));
    if (object == nullptr) continue;
    for (int32_t i = 0; i < object->referenceCount && i < kGiMaxTable3References; ++i) {
      if (object->referenceKeys[i] == system->key) {
        object->references[i] = system;
        object->referenceIds[i] = system->id;
        object->flags |= kGiObjectFlagMarked;
      }
    }
  }
  return true;
}

void LinkTable3References(const GiLinkTables& tables, GiRuntimeTable3Object* object) {
  for (int32_t i = 0; i < object->referenceCount && i < kGiMaxTable3References; ++i) {
    GiSystem* system = FindSystem(tables, object->referenceKeys[i]);
    object->references[i] = system;
    auto* runtime = dynamic_cast<GiRuntimeSystem*>(system);
    object->referenceIds[i] = runtime != nullptr ? runtime->id : 0;
  }
}

void LinkVolumeSources(const GiLinkTables& tables, GiRuntimeVolume* volume) {
  for (int32_t i = 0; i < volume->sourceCount && i < kGiMaxVolumeSources; ++i) {
    volume->sourceSystems[i] = FindSystem(tables, volume->sourceKeys[i]);
  }
}

bool AddOrRefreshGiSystem(const GiLinkTables& tables, GiRuntimeSystem* system) {
  if (system == nullptr) return false;
  const bool qualified = system->CurrentInput() != nullptr && tables.Systems().Find(system->key) == nullptr;
  if (!InsertGiSystem(tables, system)) return false;
  return !qualified || LinkSystemInputs(tables, system);
}

bool AddGiVolume(const GiLinkTables& tables, GiRuntimeVolume* volume, uint8_t* descriptorsDirty) {
  if (volume == nullptr) return false;
  const bool wasPresent = tables.Volumes().Find(volume->key) != nullptr;
  if (!InsertGiVolume(tables, volume, descriptorsDirty)) return false;
  if (!wasPresent) LinkVolumeSources(tables, volume);
  return true;
}

bool AddGiTable3Object(const GiLinkTables& tables, GiRuntimeTable3Object* object) {
  if (object == nullptr) return false;
  const bool wasPresent = tables.Table3().Find(object->key) != nullptr;
  if (!InsertGiTable3Object(tables, object)) return false;
  if (!wasPresent) LinkTable3References(tables, object);
  return true;
}
