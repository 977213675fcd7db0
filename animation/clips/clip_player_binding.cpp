// The binding of a clip player: the union of its records' curve keys becomes one binding per
// distinct key, each resolved against the hierarchy below the player's entity, and every record
// gets the table from binding index to the curve of its clip that drives it.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "animation/bindings/binding_resolution.h"
#include "animation/clips/clip_player.h"
#include "foundation/containers/int_hash_map.h"
#include "objects/core/object_table.h"
#include "objects/geometry/geometry_types.h"
#include "objects/creation/primitive_entities.h"
#include "objects/entities/entity.h"
#include "objects/interfaces/shader_property_names.h"
#include "objects/transforms/transform.h"

namespace {

constexpr int32_t kTransformClassId = 4;
constexpr int32_t kEntityClassId = 1;
constexpr int32_t kMaterialClassId = 21;
constexpr uint32_t kBindingMapMinimum = 1024;

// Path and attribute are borrowed pointers into the clip's records or the name constants, so a key
// is valid only while those strings stay in place; RebuildBindings keeps its keys no longer than
// one call. The hash travels with the key, so the map need not walk the strings to get it.
struct BindingKey {
  const char* path;
  int32_t classId;
  const char* attribute;
  Object* script;
  uint32_t hash;
};

struct BindingKeyHasher {
  uint32_t operator()(const BindingKey& key) const { return key.hash; }
};
struct BindingKeyEqual {
  bool operator()(const BindingKey& a, const BindingKey& b) const {
    return a.hash == b.hash && a.classId == b.classId && std::strcmp(a.path, b.path) == 0 &&
           std::strcmp(a.attribute, b.attribute) == 0 && a.script == b.script;
  }
};
using BindingMap = IntHashMap<BindingKey, int32_t, BindingKeyHasher, BindingKeyEqual>;

// Keeps the running value below 2^28: after each character the top four bits are folded into bits
// 4 to 7 and cleared. For "ab" from h = 0 this gives 97, then 97 * 16 + 98 = 1650. Bytes of 0x80
// and up count as negative numbers, which affects the hash of non-ASCII names.
uint32_t ElfHash(const char* text, uint32_t h) {
  for (const signed char* c = reinterpret_cast<const signed char*>(text); *c != 0; ++c) {
    h = (h << 4) + static_cast<uint32_t>(static_cast<int32_t>(*c));
    const uint32_t g = h & 0xF0000000u;
    h ^= g | (g >> 24);
  }
  return h;
}

// A stored 0 means not yet computed, which works because BindingKeyHash returns at least 2. The
// stored hash is not checked against the strings, so code that changes a record's path or
// attribute must set bindingHash back to 0.
template <class Record>
uint32_t CachedHash(Record& record, const char* attribute) {
  if (record.bindingHash == 0) record.bindingHash = BindingKeyHash(record.path.CStr(), attribute);
  return record.bindingHash;
}

Object* ResolveScript(GlobalObjectId id) {
  if (id == 0) return nullptr;
  Object* object = FindRegisteredObjectById(id);
  return object != nullptr ? object : LoadObjectFromFile(id);
}

// Tests only the first and last key times, not those in between. Refusing empty curves here is
// what lets the sampling pass read the first key of a table entry without a size check.
template <class Curve>
bool IsFillable(const Curve& curve) {
  if (curve.keys.size == 0) return false;
  return std::isfinite(curve.keys.data[0].time) && std::isfinite(curve.keys.data[curve.keys.size - 1].time);
}

// Calls visit(key, curve pointer, whether a table may take the curve) for each curve of clip, in the
// order of the five track lists. Float tracks of class 4 are float curves like any other.
template <class Visit>
void ForEachCurveKey(ClipAsset& clip, Visit visit) {
  for (QuaternionCurveRecord& record : clip.rotationCurves) {
    visit(BindingKey{record.path.CStr(), kTransformClassId, kRotationName, nullptr, CachedHash(record, kRotationName)},
          &record.curve, IsFillable(record.curve));
  }
  const struct {
    DynamicArray<Vector3CurveRecord>* list;
    const char* name;
  } vectors[] = {{&clip.eulerCurves, kEulerName}, {&clip.positionCurves, kPositionName}, {&clip.scaleCurves, kScaleName}};
  for (const auto& entry : vectors) {
    for (Vector3CurveRecord& record : *entry.list) {
      visit(BindingKey{record.path.CStr(), kTransformClassId, entry.name, nullptr, CachedHash(record, entry.name)},
            &record.curve, IsFillable(record.curve));
    }
  }
  for (FloatCurveRecord& record : clip.floatCurves) {
    visit(BindingKey{record.path.CStr(), record.classId, record.attribute.CStr(), ResolveScript(record.script),
                     CachedHash(record, record.attribute.CStr())},
          &record.curve, IsFillable(record.curve));
  }
}

bool StartsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

bool ResolveTransformAttribute(const char* attribute, int32_t& kind) {
  if (std::strcmp(attribute, kPositionName) == 0) {
    kind = kClipBindingPosition;
  } else if (std::strcmp(attribute, kScaleName) == 0) {
    kind = kClipBindingScale;
  } else if (std::strcmp(attribute, kRotationName) == 0) {
    kind = kClipBindingRotation;
  } else if (std::strcmp(attribute, kEulerName) == 0) {
    kind = kClipBindingEuler;
  } else {
    return false;
  }
  return true;
}

// The transforms that a transform binding animates, kept for the rebuild only.
bool IsAnimated(const DynamicArray<TransformComponent*>& marked, const TransformComponent* transform) {
  for (const TransformComponent* entry : marked) {
    if (entry == transform) return true;
  }
  return false;
}

// Stops at the first marked transform on each way down. With A and its child B both marked, only A
// enters out; an unmarked transform is passed through to its children.
void CollectTopmostAnimated(const DynamicArray<TransformComponent*>& marked, TransformComponent* transform,
                            DynamicArray<TransformComponent*>& out) {
  for (TransformComponent* child : transform->GetChildren()) {
    if (IsAnimated(marked, child)) {
      out.PushBack(child);
    } else {
      CollectTopmostAnimated(marked, child, out);
    }
  }
}

// A float or boolean field of the target's native layout by its dotted path; the field tables are
// built once per class and kept by the binding registry.
bool BindFieldByName(const char* attribute, Object& target, uintptr_t& targetOut, int32_t& kindOut) {
  BindingHandlerRegistry* registry = GetBindingHandlerRegistry();
  const FieldTable* table = registry != nullptr ? registry->GetComponentFieldTable(target) : nullptr;
  const FieldRecord* field = table != nullptr ? FindFieldRecord(*table, ComputeCrc32String(attribute)) : nullptr;
  if (field == nullptr || (field->kind != kClipBindingFloatField && field->kind != kClipBindingBoolField)) return false;
  targetOut = reinterpret_cast<uintptr_t>(reinterpret_cast<uint8_t*>(&target) + field->offset);
  kindOut = field->kind;
  return true;
}

}  // namespace

// Tries the special names before the field table; for those, targetOut is the object itself and
// not the address of a field. On failure both outputs are reset, since the steps before may have
// left the object's address in targetOut.
bool ResolveClipProperty(int32_t classId, Object& target, const char* attribute, uintptr_t& targetOut,
                         int32_t& kindOut) {
  kindOut = kClipBindingUnresolved;
  targetOut = reinterpret_cast<uintptr_t>(&target);
  if (classId == kTransformClassId && ResolveTransformAttribute(attribute, kindOut)) return true;
  if (classId == kEntityClassId && std::strcmp(attribute, kEntityActiveAttribute) == 0) {
    kindOut = kClipBindingEntityActive;
    return true;
  }
  if (BindFieldByName(attribute, target, targetOut, kindOut)) return true;
  kindOut = kClipBindingUnresolved;
  targetOut = 0;
  return false;
}

// XOR gives the same value when path and attribute are swapped, so BindingKeyEqual must compare
// both strings. Results 0 and 1 are raised to 2: path "d" (100) with attribute "a" (97) gives 100
// ^ 97 ^ 4 = 1, which becomes 2. That leaves 0 free for CachedHash and for the map's empty key.
uint32_t BindingKeyHash(const char* path, const char* attribute) {
  const uint32_t hash = ElfHash(path, 0) ^ ElfHash(attribute, 0) ^ 4u;
  return hash < 2 ? 2 : hash;
}

// Splits "[index].property.component", where index and component are optional. "[1]._Color.g"
// gives material 1, property _Color and vector component 1; "_MainTex.offset.y" gives material 0
// and scale-offset component 3; a name without a dot is a plain float. After a false return, out
// may be partly filled.
bool ParseMaterialAttribute(const char* attribute, MaterialAttribute& out) {
  out = MaterialAttribute{0, kClipMaterialFloat, 0, 0};
  const char* name = attribute;
  if (*attribute == '[') {
    char* end = nullptr;
    const long index = std::strtol(attribute + 1, &end, 10);
    if (end == attribute + 1 || index < 0 || index > INT32_MAX) return false;
    const char* stop = std::strchr(end, '.');
    if (stop == nullptr) return false;
    // "[i].name": the index closes with a bracket right before the full stop.
    if (*end != ']' || stop != end + 1) return false;
    out.materialIndex = static_cast<int32_t>(index);
    name = stop + 1;
  }
  const char* dot = std::strchr(name, '.');
  if (dot == nullptr) {
    out.propertyId = ShaderPropertyIdFromString(name);
    return *name != 0;
  }
  TempString property;
  if (dot == name || !property.Append(name, static_cast<size_t>(dot - name))) return false;
  const char letter = dot[1];
  const char last = attribute[std::strlen(attribute) - 1];
  switch (letter) {
    case 'a':
    case 'w':
      out = {out.materialIndex, kClipMaterialVectorComponent, 0, 3};
      break;
    case 'b':
    case 'z':
      out = {out.materialIndex, kClipMaterialVectorComponent, 0, 2};
      break;
    case 'g':
    case 'y':
      out = {out.materialIndex, kClipMaterialVectorComponent, 0, 1};
      break;
    case 'x':
      out = {out.materialIndex, kClipMaterialVectorComponent, 0, 0};
      break;
    case 'r':
      if (dot[2] != 0) return false;
      out = {out.materialIndex, kClipMaterialVectorComponent, 0, 0};
      break;
    case 'o':
      // Scale uses components 0 and 1, offset 2 and 3. The first letter after the dot picks the
      // pair and the last letter of the whole text picks the member, x being the first.
      out = {out.materialIndex, kClipMaterialScaleOffsetComponent, 0, last == 'x' ? 2 : 3};
      break;
    case 's':
      out = {out.materialIndex, kClipMaterialScaleOffsetComponent, 0, last == 'x' ? 0 : 1};
      break;
    default:
      return false;
  }
  out.propertyId = ShaderPropertyIdFromString(property.CStr());
  return true;
}

// Works in three steps: collect the distinct keys of the records, resolve each key to one binding,
// then fill the records' tables so that curveTable[i] is the curve for bindings[i]. The sampling
// pass builds on that shared index, so bindings and tables must be rebuilt together.
void ClipPlayerComponent::RebuildBindings() {
  BindingMap map(kBindingMapMinimum, kMemoryTagThreadTemp);
  // The empty marker must differ from every real key; its hash of 0 ensures that, as real hashes
  // are at least 2.
  map.SetEmptyKey({BindingKey{"", -1, "", nullptr, 0}, -1});
  DynamicArray<BindingKey> keys;
  keys.tag = kMemoryTagThreadTemp;
  TransformComponent* root = GetOwner() != nullptr ? GetTransformOfEntity(GetOwner()) : nullptr;
  if (root != nullptr) {
    for (ClipState* state : states) {
      if (state->clip == nullptr || state->IsPendingDeletion()) continue;
      ForEachCurveKey(*state->clip, [&](const BindingKey& key, const void*, bool) {
        // The index offered is the next free position in keys, so map value, position in keys and
        // position in bindings agree. If two clips both move path "arm", the second Insert reports
        // the key as known and both clips share one index.
        if (map.Insert(key, static_cast<int32_t>(keys.size)).second) keys.PushBack(key);
      });
    }
    // The bindings.
    if (!ResizeArrayElements(bindings, keys.size, bindings.tag)) keys.size = 0;
    // Bindings whose key does not resolve are left by a continue below and stay all zero.
    if (keys.size > 0) std::memset(static_cast<void*>(bindings.data), 0, keys.size * sizeof(ClipPlayerBinding));
    animatedTransforms.Clear();
    transformChangeMask = 0;
    DynamicArray<TransformComponent*> marked;
    marked.tag = kMemoryTagThreadTemp;
    BindingHandlerRegistry* registry = GetBindingHandlerRegistry();
    for (size_t index = 0; index < keys.size; ++index) {
      const BindingKey& key = keys[index];
      ClipPlayerBinding& binding = bindings[index];
      TransformComponent* transform = *key.path == 0 ? root : root->FindChildByPath(key.path, false);
      if (transform == nullptr) continue;
      Entity* entity = transform->GetOwner();
      if (key.classId == kTransformClassId || key.classId == kEntityClassId) {
        Object* target = key.classId == kTransformClassId ? static_cast<Object*>(transform) : entity;
        uintptr_t address = 0;
        int32_t kind = 0;
        if (target == nullptr || !ResolveClipProperty(key.classId, *target, key.attribute, address, kind)) continue;
        binding = {address, kind, nullptr, target, target->GetObjectId(), 0, 0};
        if (key.classId != kTransformClassId) continue;
        if (!IsAnimated(marked, transform)) marked.PushBack(transform);
        // These are prefix tests, unlike the exact match used for resolving, so a field path that
        // continues one of these names sets its channel bit too.
        if (StartsWith(key.attribute, kRotationName) || StartsWith(key.attribute, kEulerName)) transformChangeMask |= 2;
        if (StartsWith(key.attribute, kPositionName)) transformChangeMask |= 1;
        if (StartsWith(key.attribute, kScaleName)) transformChangeMask |= 8;
      } else if (key.classId == kMaterialClassId) {
        Component* renderer = entity != nullptr ? entity->FindComponentInRangeOfAny(&kClassIdRenderer, 1) : nullptr;
        MaterialAttribute parsed;
        if (renderer == nullptr || !ParseMaterialAttribute(key.attribute, parsed)) continue;
        // For a material, target holds the material index instead of an address, and the component
        // sits in the top four bits of kind: component 3 adds 3 << 28 = 0x30000000.
        // ApplyFloatBinding takes the two apart again.
        binding = {static_cast<uintptr_t>(parsed.materialIndex), parsed.valueKind | (parsed.component << 28), nullptr,
                   renderer, renderer->GetObjectId(), 0, parsed.propertyId};
      } else if (registry != nullptr) {
        const GlobalObjectId scriptId = key.script != nullptr ? key.script->GetObjectId() : 0;
        const AnimationBindingKey curveKey =
            CreateCurveBinding(*registry, key.path, static_cast<ClassId>(key.classId), scriptId, key.attribute, false);
        BoundAnimationProperty bound{};
        if (ResolveBinding(*registry, curveKey, *transform, bound) == -1 || bound.target == nullptr) continue;
        binding = {bound.entryIndex, bound.kind, bound.handler, bound.target, bound.target->GetObjectId(), 0, 0};
      }
    }
    if (IsAnimated(marked, root)) {
      animatedTransforms.PushBack(root);
    } else {
      CollectTopmostAnimated(marked, root, animatedTransforms);
    }
    marked.FreeStorage();
    // The tables.
    for (ClipState* state : states) {
      state->ReleaseCurveTable();
      if (!state->AllocateCurveTable(keys.size) || state->clip == nullptr) continue;
      ForEachCurveKey(*state->clip, [&](const BindingKey& key, const void* curve, bool fillable) {
        if (!fillable) return;
        BindingMap::Iterator found = map.Find(key);
        if (found == map.end()) return;
        const ClipPlayerBinding& binding = bindings[found->value];
        // A record that does not mix this transform gets no entry. The sampling pass then treats
        // it as not driving the binding, so its weight does not enter the binding's layer sums
        // either.
        if (binding.kind >= kClipBindingPosition && binding.kind <= kClipBindingEuler &&
            binding.handler == nullptr && !state->IsMixed(static_cast<TransformComponent*>(binding.component))) {
          return;
        }
        // The pointer is stored without its type; the sampling pass picks the curve type from the
        // binding's kind alone.
        state->curveTable[found->value] = curve;
      });
    }
  }
  keys.FreeStorage();
  dirtyFlags &= ~kClipDirtyBindings;
  // The new bindings start with state masks of 0. A count of 0 makes RefreshActiveStates see a
  // difference as soon as one record is active, and so fill the masks.
  activeStateCount = 0;
}
