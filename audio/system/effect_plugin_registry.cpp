#include "audio/system/effect_plugin_registry.h"

#include <cstring>

#include "app/plugins/native_plugin_loader.h"
#include "foundation/reporting/report.h"

namespace {

constexpr uint32_t kFirstHandleCapacity = 1024;

const EffectPluginSource kLoaderSource = {&GetNativePluginCount, &GetPluginAudioEffects};
const EffectPluginSource* gSource = &kLoaderSource;

// The list: grown by doubling; a removed handle's slot takes the last handle.
EffectPluginHandle** gHandles = nullptr;
uint32_t gCount = 0;
uint32_t gCapacity = 0;

bool SameName(const EffectPluginHandle& handle, const char* name) {
  return std::strncmp(handle.Name(), name, EFFECT_PLUGIN_NAME_LENGTH - 1) == 0;
}

EffectPluginHandle* FindByName(const char* name) {
  for (uint32_t i = 0; i < gCount; ++i) {
    if (gHandles[i]->builtInType == 0 && SameName(*gHandles[i], name)) return gHandles[i];
  }
  return nullptr;
}

bool Append(EffectPluginHandle* handle) {
  if (gCount == gCapacity) {
    const uint32_t capacity = gCapacity == 0 ? kFirstHandleCapacity : gCapacity * 2;
    void* grown = ReallocateTagged(gHandles, sizeof(EffectPluginHandle*) * capacity, 16, kMemoryTagEffectPlugins, 0,
                                   __FILE__, __LINE__);
    if (grown == nullptr) {
      ENGINE_REPORT(kReportMemoryError, "No memory for the list of effect types");
      return false;
    }
    gHandles = static_cast<EffectPluginHandle**>(grown);
    gCapacity = capacity;
  }
  gHandles[gCount++] = handle;
  return true;
}

}  // namespace

void SetEffectPluginSource(const EffectPluginSource* source) { gSource = source != nullptr ? source : &kLoaderSource; }

EffectPluginHandle** RefreshEffectPluginTypes(uint32_t* count) {
  for (uint32_t i = 0; i < gCount; ++i) gHandles[i]->seen = gHandles[i]->builtInType != 0;
  const uint32_t plugins = gSource->pluginCount != nullptr ? gSource->pluginCount() : 0;
  for (uint32_t plugin = 0; plugin < plugins; ++plugin) {
    void* array = nullptr;
    const int32_t found = gSource->pluginEffects != nullptr ? gSource->pluginEffects(plugin, &array) : 0;
    auto* definitions = static_cast<EffectPluginDefinition* const*>(array);
    if (found <= 0 || definitions == nullptr) continue;
    for (int32_t i = 0; i < found; ++i) {
      const EffectPluginDefinition* definition = definitions[i];
      if (definition == nullptr) continue;
      char name[EFFECT_PLUGIN_NAME_LENGTH];
      CopyTerminatedText(name, definition->name, sizeof name);
      if (EffectPluginHandle* existing = FindByName(name)) {
        existing->seen = true;
        continue;
      }
      EffectPluginHandle* handle = EffectPluginHandle::Construct(*definition);
      if (handle == nullptr) continue;
      if (!Append(handle)) handle->Release();
    }
  }
  for (uint32_t i = 0; i < gCount;) {
    if (gHandles[i]->seen) {
      ++i;
      continue;
    }
    gHandles[i]->Release();
    gHandles[i] = gHandles[--gCount];
  }
  if (count != nullptr) *count = gCount;
  return gCount != 0 ? gHandles : nullptr;
}

void CollectSpatializerPlugins(DynamicArray<EffectPluginHandle*>& handles) {
  uint32_t count = 0;
  EffectPluginHandle** list = RefreshEffectPluginTypes(&count);
  for (uint32_t i = 0; i < count; ++i) {
    if (list[i]->IsSpatializer()) handles.PushBack(list[i]);
  }
}

const char* FindNameTableEntry(const char* nameTable, uint32_t tableSize, uint32_t index) {
  if (nameTable == nullptr) return nullptr;
  uint32_t position = 0;
  for (uint32_t entry = 0; position < tableSize; ++entry) {
    const void* end = std::memchr(nameTable + position, '\0', tableSize - position);
    if (end == nullptr) return nullptr;  // an unterminated last name
    if (entry == index) return nameTable + position;
    position = static_cast<uint32_t>(static_cast<const char*>(end) - nameTable) + 1;
  }
  return nullptr;
}

EffectPluginHandle* FindEffectPluginByNameIndex(const char* nameTable, uint32_t tableSize, int32_t typeNumber) {
  if (typeNumber < 1000) return nullptr;
  const char* name = FindNameTableEntry(nameTable, tableSize, static_cast<uint32_t>(typeNumber - 1000));
  if (name == nullptr) return nullptr;
  uint32_t count = 0;
  EffectPluginHandle** list = RefreshEffectPluginTypes(&count);
  for (uint32_t i = 0; i < count; ++i) {
    if (list[i]->builtInType == 0 && std::strcmp(list[i]->Name(), name) == 0) return list[i];
  }
  return nullptr;
}

void ReleaseEffectPluginTypes() {
  for (uint32_t i = 0; i < gCount; ++i) gHandles[i]->Release();
  if (gHandles != nullptr) FreeTagged(gHandles, kMemoryTagEffectPlugins);
  gHandles = nullptr;
  gCount = 0;
  gCapacity = 0;
}
