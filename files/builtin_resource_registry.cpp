/*
 * Finds built-in resources by name and, on top of that, shaders for callers that keep a list of
 * shader ids. The list of pairs ordered by object id is what gets stored; the name index is
 * derived from it, by Insert for a single pair and by RebuildNameIndex after a read. FindByName
 * asks LookUp for the name as given and, if that yields nothing, for its current name from the
 * rename table. Objects that are not in memory are loaded on the way, so a look-up can cost file
 * access.
 */
#include "files/builtin_resource_registry.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "foundation/reporting/report.h"
#include "objects/core/core_classes.h"
#include "objects/core/object_table.h"
#include "objects/interfaces/global_slots.h"
#include "objects/interfaces/object_file_registry_interface.h"
#include "serialization/archives/archives.h"
#include "serialization/shader/shader.h"

TypeInfo BuiltinResourceRegistry::typeInfo;
const char* const BuiltinResourcePair::kTransferTypeName = kTypeNamePair;
const char* const BuiltinResourceEntries::kTransferTypeName = kTypeNameBuiltinResourceEntries;

namespace {

// One row of the rename table. The table's size is fixed by kBuiltinResourceRenameCount, which
// must equal the number of rows: a larger count would leave rows with null names for strcmp to
// read, a smaller one does not compile. Not each row adds a folder; Cube.mesh, for one, became
// Cube.geomesh.
struct ResourceRename {
  const char* oldName;
  const char* currentName;
};

// Resources that moved from flat names into folders by kind.
constexpr ResourceRename kRenames[kBuiltinResourceRenameCount] = {
    {"Lit.shader", "Shaders/Lit.shader"},
    {"Unlit.shader", "Shaders/Unlit.shader"},
    {"Lit-Bumped.shader", "Shaders/Lit-Bumped.shader"},
    {"Lit-Glossy.shader", "Shaders/Lit-Glossy.shader"},
    {"Lit-Glossy-Bumped.shader", "Shaders/Lit-Glossy-Bumped.shader"},
    {"Lit-Cutout.shader", "Shaders/Lit-Cutout.shader"},
    {"Lit-Transparent.shader", "Shaders/Lit-Transparent.shader"},
    {"Lit-Emissive.shader", "Shaders/Lit-Emissive.shader"},
    {"Lit-Reflective.shader", "Shaders/Lit-Reflective.shader"},
    {"Lit-Lightmapped.shader", "Shaders/Lit-Lightmapped.shader"},
    {"Particle-Add.shader", "Shaders/Particle-Add.shader"},
    {"Particle-Blend.shader", "Shaders/Particle-Blend.shader"},
    {"Particle-Multiply.shader", "Shaders/Particle-Multiply.shader"},
    {"Sky-Cube.shader", "Shaders/Sky-Cube.shader"},
    {"Sky-Gradient.shader", "Shaders/Sky-Gradient.shader"},
    {"Sprite.shader", "Shaders/Sprite.shader"},
    {"Ui.shader", "Shaders/Ui.shader"},
    {"Terrain-Layers.shader", "Shaders/Terrain-Layers.shader"},
    {"Water-Simple.shader", "Shaders/Water-Simple.shader"},
    {"Vertex-Colour.shader", "Shaders/Vertex-Colour.shader"},
    {"Wireframe.shader", "Shaders/Wireframe.shader"},
    {"Depth-Only.shader", "Shaders/Depth-Only.shader"},
    {"Shadow-Caster.shader", "Shaders/Shadow-Caster.shader"},
    {"Outline.shader", "Shaders/Outline.shader"},
    {"Arrow.mesh", "Meshes/Arrow.mesh"},
    {"Capsule.mesh", "Capsule.geomesh"},
    {"Cone.mesh", "Meshes/Cone.mesh"},
    {"Cube.mesh", "Cube.geomesh"},
    {"Cylinder.mesh", "Cylinder.geomesh"},
    {"Disc.mesh", "Meshes/Disc.mesh"},
    {"Icosphere.mesh", "Meshes/Icosphere.mesh"},
    {"Plane.mesh", "Plane.geomesh"},
    {"Quad.mesh", "Meshes/Quad.mesh"},
    {"Ring.mesh", "Meshes/Ring.mesh"},
    {"Sphere.mesh", "Sphere.geomesh"},
    {"Torus.mesh", "Meshes/Torus.mesh"},
    {"Wedge.mesh", "Meshes/Wedge.mesh"},
    {"Default-Behaviour", "Scripts/Default-Behaviour"},
    {"Engine-Core", "Scripts/Engine-Core"},
    {"Engine-Editor-Support", "Scripts/Engine-Editor-Support"},
    {"Engine-Ui", "Scripts/Engine-Ui"},
    {"Font-Default.shader", "Shaders/Font-Default.shader"},
    {"Text-Overlay.shader", "Shaders/Text-Overlay.shader"},
    {"Black.png", "Textures/Black.png"},
    {"Checker.png", "Textures/Checker.png"},
    {"Cursor.png", "Textures/Cursor.png"},
    {"Default-Particle.png", "Textures/Default-Particle.png"},
    {"Grey.png", "Textures/Grey.png"},
    {"Noise.png", "Textures/Noise.png"},
    {"Normal-Flat.png", "Textures/Normal-Flat.png"},
    {"Soft-Particle.png", "Textures/Soft-Particle.png"},
    {"Splash.png", "Textures/Splash.png"},
    {"Ui-Background.png", "Textures/Ui-Background.png"},
    {"Ui-Box.png", "Textures/Ui-Box.png"},
    {"Ui-Button-Hover.png", "Textures/Ui-Button-Hover.png"},
    {"Ui-Button-Pressed.png", "Textures/Ui-Button-Pressed.png"},
    {"Ui-Button.png", "Textures/Ui-Button.png"},
    {"Ui-Checkmark.png", "Textures/Ui-Checkmark.png"},
    {"Ui-Dropdown-Arrow.png", "Textures/Ui-Dropdown-Arrow.png"},
    {"Ui-Dropdown.png", "Textures/Ui-Dropdown.png"},
    {"Ui-Input-Field.png", "Textures/Ui-Input-Field.png"},
    {"Ui-Knob.png", "Textures/Ui-Knob.png"},
    {"Ui-Mask.png", "Textures/Ui-Mask.png"},
    {"Ui-Panel.png", "Textures/Ui-Panel.png"},
    {"Ui-Resize-Handle.png", "Textures/Ui-Resize-Handle.png"},
    {"Ui-Scrollbar-Thumb.png", "Textures/Ui-Scrollbar-Thumb.png"},
    {"Ui-Scrollbar.png", "Textures/Ui-Scrollbar.png"},
    {"Ui-Separator.png", "Textures/Ui-Separator.png"},
    {"Ui-Slider-Thumb.png", "Textures/Ui-Slider-Thumb.png"},
    {"Ui-Slider.png", "Textures/Ui-Slider.png"},
    {"Ui-Tab-Selected.png", "Textures/Ui-Tab-Selected.png"},
    {"Ui-Tab.png", "Textures/Ui-Tab.png"},
    {"Ui-Text-Field-Focus.png", "Textures/Ui-Text-Field-Focus.png"},
    {"Ui-Text-Field.png", "Textures/Ui-Text-Field.png"},
    {"Ui-Toggle-On.png", "Textures/Ui-Toggle-On.png"},
    {"Ui-Toggle.png", "Textures/Ui-Toggle.png"},
    {"Ui-Tooltip.png", "Textures/Ui-Tooltip.png"},
    {"Ui-Window.png", "Textures/Ui-Window.png"},
};

}  // namespace

BuiltinResourceRegistry::BuiltinResourceRegistry(MemoryTag memoryTag, int32_t creationMode)
    : GlobalManager(memoryTag, creationMode) {
  // Both arrays take the registry's own memory tag, so that their storage is accounted to the same
  // tag as the object.
  entries.objectNames.tag = memoryTag;
  entries.objectsByName.entries.tag = memoryTag;
}

BuiltinResourceRegistry::~BuiltinResourceRegistry() = default;

Object* BuiltinResourceRegistry::Create(MemoryTag memoryTag, int32_t creationMode) {
  void* memory = AllocateAligned(sizeof(BuiltinResourceRegistry), memoryTag, 16, __FILE__, __LINE__);
  return memory != nullptr ? new (memory) BuiltinResourceRegistry(memoryTag, creationMode) : nullptr;
}

// True does not mean that the name was taken: after Add("A", 7) a call of Add("B", 7) also returns
// true, but object 7 is still found only as "A". A null name is stored as an empty one.
bool BuiltinResourceRegistry::Add(const char* name, GlobalObjectId object) {
  if (name == nullptr) name = "";
  if (!entries.Insert(object, name)) {
    ENGINE_REPORT(kReportMemoryError, "Could not add the built-in resource %s", name);
    return false;
  }
  return true;
}

Object* BuiltinResourceRegistry::LookUp(const char* name) const {
  Object* result = nullptr;
  const StringReferenceMap& byName = entries.objectsByName;
  // Several objects can share a name, so the whole run of equal names is walked. The last object
  // lacking at least one bit of the keep-first mask wins; one with all the bits counts only while
  // nothing has been found. With flags 0, 0x7A000 and 0x2000 in that order, the first is taken,
  // the second passed over and the third is the result.
  for (size_t i = byName.LowerBound(name);
       i < byName.entries.size && std::strcmp(byName.entries[i].first.CStr(), name) == 0; ++i) {
    GlobalObjectId id = byName.entries[i].second;
    if (id == 0) continue;
    Object* object = ResolveObjectReference(&id);
    // Entries that can be neither resolved nor loaded are passed over, so a broken entry does not
    // hide a usable one of the same name.
    if (object == nullptr) object = GetObjectFileRegistryInterface().LoadObjectById(id);
    if (object == nullptr) continue;
    if (result == nullptr || (object->GetObjectFlags() & kBuiltinResourceKeepFirstMask) != kBuiltinResourceKeepFirstMask) {
      result = object;
    }
  }
  return result;
}

// Object, name and padding are the stored layout of a pair, and their order must stay as it is for
// existing data to be read. The reference is written with the shader reference type name whatever
// kind of object it points to.
template <class Archive>
void BuiltinResourcePair::Transfer(Archive& archive) {
  archive.TransferReference(object, kPairFirstFieldName, 0, kTypeNameShaderReference);
  archive.Transfer(name, kPairSecondFieldName);
  archive.Align();
}

bool BuiltinResourceEntries::Insert(GlobalObjectId object, const char* name) {
  // Binary search for the first pair whose id is not below the new one. Inserting there keeps the
  // order the next search relies on: with ids 3 and 8 present, id 5 goes to index 1.
  BuiltinResourcePair* position =
      std::lower_bound(objectNames.begin(), objectNames.end(), object,
                       [](const BuiltinResourcePair& pair, GlobalObjectId id) { return pair.object < id; });
  if (position != objectNames.end() && position->object == object) return true;  // the first name stays
  BuiltinResourcePair pair;
  pair.object = object;
  if (!pair.name.Assign(name)) return false;
  if (objectNames.Insert(static_cast<size_t>(position - objectNames.begin()), pair) == nullptr) return false;
  return objectsByName.Insert(name, object);
}

// Walks the pairs in id order and starts from an empty index, so names of pairs that are gone
// cannot be found any more. When the index cannot grow it reports and stops, leaving the pairs
// indexed so far.
void BuiltinResourceEntries::RebuildNameIndex() {
  objectsByName.Clear();
  for (const BuiltinResourcePair& pair : objectNames) {
    if (!objectsByName.Insert(pair.name.CStr(), pair.object)) {
      ENGINE_REPORT(kReportMemoryError, "Could not index the built-in resource %s", pair.name.CStr());
      return;
    }
  }
}

template <class Archive>
void BuiltinResourceEntries::Transfer(Archive& archive) {
  constexpr bool kBinaryRead =
      Archive::kKind == ArchiveKind::kBinaryReader || Archive::kKind == ArchiveKind::kSwappedBinaryReader;
  // Binary readers start from an empty array, so that pairs held before the read do not linger in
  // it.
  if constexpr (kBinaryRead) ResizeArrayElements(objectNames, 0, objectNames.tag);
  TransferTypedArrayField(objectNames, kObjectNamesFieldName, kTypeNameMap, archive);
  if constexpr (kArchiveReads<Archive>) {
    // Keys are unique and ordered: of pairs with one object the first read is kept.
    std::stable_sort(objectNames.begin(), objectNames.end(),
                     [](const BuiltinResourcePair& a, const BuiltinResourcePair& b) { return a.object < b.object; });
    // Moves the kept pairs to the front in one pass. Sorted ids 3, 5, 5, 9 keep indexes 0 and 1,
    // skip index 2 and move the 9 there, so kept ends at 3. The sort has to be stable, or which of
    // the two names of object 5 survives would be left to chance.
    size_t kept = 0;
    for (size_t i = 0; i < objectNames.size; ++i) {
      if (kept != 0 && objectNames[kept - 1].object == objectNames[i].object) continue;
      if (kept != i) objectNames[kept] = std::move(objectNames[i]);
      ++kept;
    }
    ResizeArrayElements(objectNames, kept, objectNames.tag);
    // Comes after duplicates are dropped; built earlier, the index would still lead from the
    // dropped names to their objects.
    RebuildNameIndex();
  }
}

// With kArchiveOmitEmptyOptional set and forceEntryTransfer 0, only the byte is transferred. Since
// the byte follows the entries, a reader using that flag must already hold the writer's value for
// the fields to line up.
template <class Archive>
void BuiltinResourceRegistry::Transfer(Archive& archive) {
  // The value the object holds decides, before the byte itself is read.
  if ((archive.flags & kArchiveOmitEmptyOptional) == 0 || forceEntryTransfer != 0) {
    archive.Transfer(entries, kBuiltinEntriesFieldName);
  }
  // The byte holds no object reference, so a pass that only remaps references has nothing to do
  // with it.
  if constexpr (Archive::kKind != ArchiveKind::kReferenceRemapper) {
    archive.Transfer(forceEntryTransfer, kForceEntryTransferFieldName);
  }
}

// The operations have to be instantiated in this source file, because the bodies of the Transfer
// templates are visible only here.
ENGINE_DEFINE_TRANSFER_OPERATIONS(BuiltinResourceRegistry, "BuiltinResourceRegistry")
ENGINE_INSTANTIATE_TRANSFERS(BuiltinResourceRegistry);

Object* BuiltinResourceRegistry::FindByName(const char* name) const {
  if (name == nullptr) return nullptr;
  // The name as given goes first, so an object still registered under an old name is preferred to
  // the renamed one. The second try also happens when the name is listed but none of its objects
  // can be loaded.
  if (Object* found = LookUp(name)) return found;
  const char* current = FindRenamedResourceName(name);
  return current != nullptr ? LookUp(current) : nullptr;  // renamed once, not followed further
}

BuiltinResourceRegistry* GetBuiltinResourceRegistry() {
  return static_cast<BuiltinResourceRegistry*>(GetGlobalSlot(kBuiltinResourceRegistrySlot));
}

// Matches whole names with their case. The result points into the static table, so it stays valid
// for the whole run and must not be freed.
const char* FindRenamedResourceName(const char* name) {
  if (name == nullptr) return nullptr;
  for (const ResourceRename& rename : kRenames) {
    if (std::strcmp(rename.oldName, name) == 0) return rename.currentName;
  }
  return nullptr;
}

namespace {

// Accepts exactly the shader class, no other class id, which is what allows the static_cast. Null
// goes in and comes out as null.
Shader* AsShader(Object* object) {
  const TypeInfo* type = object != nullptr ? GetTypeInfoOfObject(object) : nullptr;
  return type != nullptr && type->classId == kClassIdShader ? static_cast<Shader*>(object) : nullptr;
}

// The class is known only once the object is in memory, so an id of another class is loaded first
// and then answered with null.
Shader* LiveOrLoadedShader(GlobalObjectId id) {
  Object* object = ResolveObjectReference(&id);
  if (object == nullptr) object = GetObjectFileRegistryInterface().LoadObjectById(id);
  return AsShader(object);
}

bool SameName(const char* a, const char* b) {
  size_t length = std::strlen(a);
  return length == std::strlen(b) && std::memcmp(a, b, length) == 0;
}

}  // namespace

Shader* LookUpShaderByName(const char* name, std::vector<GlobalObjectId>& shaderIds, bool listOnly) {
  if (name == nullptr) return nullptr;
  Shader* found = nullptr;
  if (listOnly) {
    const char* current = FindRenamedResourceName(name);
    for (GlobalObjectId id : shaderIds) {
      if (id == 0) continue;
      Shader* shader = LiveOrLoadedShader(id);
      if (shader == nullptr) continue;
      // Built before its name is compared, so shaders that stand before the match in the list are
      // loaded and built as well.
      if (shader->needsRebuild != 0) shader->EnsureBuilt();
      // Asked for "Lit.shader", this accepts a listed shader named "Lit.shader" or
      // "Shaders/Lit.shader", whichever comes first in the list.
      if (SameName(shader->GetName(), name) || (current != nullptr && std::strcmp(current, shader->GetName()) == 0)) {
        found = shader;
        break;
      }
    }
  } else if (BuiltinResourceRegistry* registry = GetBuiltinResourceRegistry()) {
    found = AsShader(registry->FindByName(name));
  }
  if (found == nullptr) return nullptr;
  // Needed for the shader from the registry; one found in the list has been built in the loop
  // already.
  if (found->needsRebuild != 0) found->EnsureBuilt();
  // Only the registry path extends the caller's list, and the search keeps an id from being added
  // twice. With listOnly the list is left as it was.
  if (!listOnly && std::find(shaderIds.begin(), shaderIds.end(), found->GetObjectId()) == shaderIds.end()) {
    shaderIds.push_back(found->GetObjectId());
  }
  return found;
}

bool DefineBuiltinResourceRegistryClass() {
  return DefineCoreClass(kClassIdBuiltinResourceRegistry,
                         {&BuiltinResourceRegistry::typeInfo, &BuiltinResourceRegistry::Create,
                          static_cast<int32_t>(sizeof(BuiltinResourceRegistry)), nullptr, nullptr, nullptr});
}
