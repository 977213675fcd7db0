// The small operations other subsystems use on a material's state: the state hash, keyword tests,
// the shared-state accessors and memory size, and two plain setters.
#include <algorithm>

#include "foundation/hashes/crc32.h"
#include "foundation/reporting/report.h"
#include "render/pipeline/shaders/shader_program.h"
#include "render/textures/materials/material.h"

namespace {
// Fixed-size fields fed one after another into the running CRC.
template <typename Value>
uint32_t Feed(uint32_t crc, const Value& value) {
  return Crc32Update(crc, &value, sizeof value);
}

constexpr int64_t kSharedStateOverhead = 96;

int64_t SheetMemory(const ShaderValueSheet& sheet) {
  int64_t bytes = 0;
  if (sheet.names.OwnsBuffer()) bytes += static_cast<int64_t>(sheet.names.Capacity() * sizeof(int32_t));
  if (sheet.entries.OwnsBuffer()) bytes += static_cast<int64_t>(sheet.entries.Capacity() * sizeof(uint32_t));
  if (sheet.values.OwnsBuffer()) bytes += static_cast<int64_t>(sheet.values.Capacity());
  return bytes;
}
}  // namespace

uint32_t Material::ComputeStateHash() const {
  uint32_t crc = ReturnAllOnes();
  crc = Feed(crc, shaderId);
  const ShaderKeywordSet keywords = block != nullptr ? block->keywordMask : ShaderKeywordSet{};
  crc = Feed(crc, keywords.words);
  // The maps are ordered by property id, so the order values were set in does not matter.
  for (const auto& [name, slot] : savedProperties.textures) {
    crc = Feed(crc, name);
    const float scaleOffset[4] = {slot.scaleX, slot.scaleY, slot.offsetX, slot.offsetY};
    crc = Feed(crc, scaleOffset);
    crc = Feed(crc, slot.texture);
  }
  for (const auto& [name, value] : savedProperties.floats) {
    crc = Feed(crc, name);
    crc = Feed(crc, value);
  }
  for (const auto& [name, value] : savedProperties.vectors) {
    crc = Feed(crc, name);
    const float components[4] = {value.x, value.y, value.z, value.w};
    crc = Feed(crc, components);
  }
  return BitwiseComplement(crc);
}

bool Material::IsKeywordEnabled(const char* name) {
  const int32_t number = InternName256(name);
  if (block == nullptr) {
    ENGINE_ERROR("Keyword '%s' asked of material '%s', which has no built state", name, GetName());
    return false;
  }
  return block->keywordMask.Has(number);
}

void Material::GetEnabledKeywords(std::vector<CoreString>& out) const {
  out.clear();
  if (block != nullptr) ShaderKeywordSet::ToSortedNames(block->keywordMask, out);
}

MaterialValueBlock* Material::AcquireSharedState() {
  if (block == nullptr) return nullptr;
  const uint32_t flags = block->flags;
  if ((flags & MaterialValueBlock::kPropertiesBuilt) == 0 || (flags & MaterialValueBlock::kBeingRebuilt) != 0) {
    return nullptr;
  }
  block->AddReference();
  return block;
}

void Material::ReleaseSharedState() {
  if (block == nullptr) return;
  block->Release();
  block = nullptr;
}

// Entry point for callers outside the engine: nothing in game calls it.
void Material::InvalidateSharedState() {
  if (block == nullptr) return;
  block->flags &= ~MaterialValueBlock::kPropertiesBuilt;
  ReleaseSharedState();
}

int64_t Material::GetRuntimeMemorySize() const {
  int64_t bytes = AssetObject::GetRuntimeMemorySize();
  if (block != nullptr && (block->flags & MaterialValueBlock::kPropertiesBuilt) != 0) {
    bytes += SheetMemory(block->sheet) + kSharedStateOverhead;
  }
  return bytes;
}

void Material::SetRenderValue(int32_t value) {
  if (renderValue != value) renderValue = value;
}

void Material::SetSettingsFlags(int32_t value) {
  if (settingsFlags != value) settingsFlags = value;
}

// Entry point for tests' checks: whether a used-property set holds an id; game has no reader.
bool UsedPropertySetContains(UsedPropertySet& set, int32_t id) {
  SpinReadHold hold(set.lock);
  return std::binary_search(set.ids.data, set.ids.data + set.ids.size, id);
}
