/*
 * Binds animated float properties by the hash of their name. Register fills parallel arrays,
 * ClaimAttribute writes a known name's hash into the key, FindBinding turns that hash into an
 * entry index, and GetValue and SetValue use the index to call the registered function on the
 * bound target. Entries are never removed, so an index handed out stays valid.
 */
#include "objects/animation/named_float_property_table.h"

#include "foundation/hashes/crc32.h"
#include "foundation/reporting/report.h"
#include "objects/geometry/geometry_types.h"

bool NamedFloatPropertyTable::Register(const char* name, ClassId valueType, NamedFloatGetter getter,
                                       NamedFloatSetter setter) {
  // The four arrays and the count lie back to back: an entry beyond the last would overwrite them.
  if (count_ >= kCapacity) {
    ENGINE_ERROR("Cannot register animated property '%s': the table holds at most %u entries", name, kCapacity);
    return false;
  }
  nameHashes_[count_] = ComputeCrc32String(name);
  getters_[count_] = getter;
  setters_[count_] = setter;
  valueTypes_[count_] = valueType;
  ++count_;
  return true;
}

// The index is used unchecked, so bound must come from a successful FindBinding.
float NamedFloatPropertyTable::GetValue(const BoundAnimationProperty& bound) {
  return getters_[bound.entryIndex](bound.target);
}

void NamedFloatPropertyTable::SetValue(const BoundAnimationProperty& bound, float value) {
  setters_[bound.entryIndex](bound.target, value);
}

// Of two entries with the same hash the earlier one wins.
int32_t NamedFloatPropertyTable::FindEntry(uint32_t hash) const {
  for (uint32_t i = 0; i < count_; ++i) {
    if (nameHashes_[i] == hash) return static_cast<int32_t>(i);
  }
  return -1;
}

bool NamedFloatPropertyTable::ClaimAttribute(const CoreString& attributeName, bool isObjectReference,
                                             AnimationBindingKey& key) {
  if (isObjectReference) return false;
  const uint32_t hash = Crc32(attributeName.CStr(), attributeName.Size());
  if (FindEntry(hash) < 0) return false;
  key.attributeHash = hash;
  return true;
}

// Fills only entryIndex; the kind, handler and target of bound stay as the caller left them.
ClassId NamedFloatPropertyTable::FindBinding(Object*, const AnimationBindingKey& key, BoundAnimationProperty& bound) {
  if (key.isObjectReference != 0) return -1;
  const int32_t entry = FindEntry(key.attributeHash);
  if (entry < 0) return -1;
  bound.entryIndex = static_cast<uintptr_t>(entry);
  return valueTypes_[entry];
}
