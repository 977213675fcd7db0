/*
 * Copies rig descriptions held in managed memory into native records by reading each field at a
 * byte offset looked up by name. The offsets are found through the runtime's reflection calls,
 * checked for type and bounds, and kept in one shared layout table that class cache callbacks
 * build and drop. Conversion takes such a table, refuses it unless it is marked valid, makes room
 * in both bone lists, and only then overwrites the native description. The converters do no checks
 * of their own, so the layout check has to come first.
 */
#include "animation/rig/script_rig_description.h"

#include <cstring>

#include "foundation/reporting/report.h"
#include "scripting/classes/common_managed_types.h"
#include "scripting/classes/engine_managed_names.h"
#include "scripting/classes/managed_class_lookup.h"
#include "scripting/classes/script_class_caches.h"
#include "scripting/managed_strings.h"
#include "scripting/manager/script_manager.h"
#include "scripting/script_runtime_api.h"

namespace {

// What a field must be for the conversion to read it in place.
enum ScriptFieldKind : uint8_t {
  kScriptFieldString,
  kScriptFieldVector3,
  kScriptFieldQuaternion,
  kScriptFieldFloat,
  kScriptFieldInt,
  kScriptFieldByte,
  // The two array kinds stand for a reference to a managed array; the bone class they name is that
  // of its elements.
  kScriptFieldHumanBoneArray,
  kScriptFieldSkeletonBoneArray,
};

// One row of a lookup table: the managed field's name, the type it must have, and where to store
// its offset. The pointer leads into the layouts being filled, so a table is of use only while
// they live.
struct ScriptFieldEntry {
  const char* name;
  ScriptFieldKind kind;
  uint32_t* offset;
};

// The bytes a converter reads at the field's offset, used for the bounds check. Strings and arrays
// count as one pointer, since the structure holds only the reference.
uint32_t FieldSize(ScriptFieldKind kind) {
  switch (kind) {
    case kScriptFieldString:
    case kScriptFieldHumanBoneArray:
    case kScriptFieldSkeletonBoneArray: return sizeof(ManagedObject*);
    case kScriptFieldVector3: return 12;
    case kScriptFieldQuaternion: return 16;
    case kScriptFieldFloat:
    case kScriptFieldInt: return 4;
    case kScriptFieldByte: return 1;
  }
  return 0;
}

// The classes that fields are compared with by pointer. It is filled by position, so a change of
// member order must be repeated where it is initialised.
struct ExpectedClasses {
  ManagedClass* string;
  ManagedClass* vector3;
  ManagedClass* quaternion;
  ManagedClass* single;
  ManagedClass* int32;
  ManagedClass* byte;
  ManagedClass* humanBone;
  ManagedClass* skeletonBone;
};

// Compares class identity, not names. A field whose class cannot be found fails before the
// comparison, so a null entry in expected matches nothing.
bool FieldHasKind(ManagedField* field, ScriptFieldKind kind, const ExpectedClasses& expected) {
  ManagedType* type = gScriptRuntimeApi.RuntimeFieldGetType(field);
  ManagedClass* klass = type != nullptr ? gScriptRuntimeApi.RuntimeTypeGetClass(type) : nullptr;
  if (klass == nullptr) return false;
  switch (kind) {
    case kScriptFieldString: return klass == expected.string;
    case kScriptFieldVector3: return klass == expected.vector3;
    case kScriptFieldQuaternion: return klass == expected.quaternion;
    case kScriptFieldFloat: return klass == expected.single;
    case kScriptFieldInt: return klass == expected.int32;
    case kScriptFieldByte: return klass == expected.byte;
    case kScriptFieldHumanBoneArray:
      // The second test turns away a field that is a single bone instead of an array of them.
      return gScriptRuntimeApi.RuntimeClassGetElementClass(klass) == expected.humanBone && klass != expected.humanBone;
    case kScriptFieldSkeletonBoneArray:
      return gScriptRuntimeApi.RuntimeClassGetElementClass(klass) == expected.skeletonBone &&
             klass != expected.skeletonBone;
  }
  return false;
}

// The value size of klass and each named field's offset into its value data; false (reported) when
// a field is missing, of another type or outside the value.
bool ReadStructLayout(ManagedClass* klass, const char* className, const ScriptFieldEntry* fields, size_t count,
                      const ExpectedClasses& expected, uint32_t* size) {
  // The size of one element inside an array, which FillRecords later uses as its stride and which
  // bounds the offsets here.
  const int32_t valueSize = gScriptRuntimeApi.RuntimeClassGetArrayElementSize(klass);
  if (valueSize <= 0) {
    ENGINE_REPORT(kReportError, "The managed rig structure %s has no value size", className);
    return false;
  }
  *size = static_cast<uint32_t>(valueSize);
  for (size_t i = 0; i < count; ++i) {
    const ScriptFieldEntry& entry = fields[i];
    ManagedField* field = gScriptRuntimeApi.RuntimeClassGetFieldByName(klass, entry.name);
    if (field == nullptr || !FieldHasKind(field, entry.kind, expected)) {
      ENGINE_REPORT(kReportError, "The managed rig structure %s has no field %s of the type the engine reads",
                    className, entry.name);
      return false;
    }
    // Field offsets count the object header of a boxed value; elements and references are unboxed.
    const uint32_t boxed = gScriptRuntimeApi.RuntimeFieldGetOffset(field);
    // The first test keeps the unsigned subtraction from wrapping. As an example, with a 16-byte
    // header a three-float field at boxed offset 32 starts at 16 and ends at 28, so the value must
    // have at least 28 bytes.
    if (boxed < kManagedObjectHeaderSize || boxed - kManagedObjectHeaderSize + FieldSize(entry.kind) > *size) {
      ENGINE_REPORT(kReportError, "The field %s of the managed rig structure %s lies outside its value", entry.name,
                    className);
      return false;
    }
    *entry.offset = static_cast<uint32_t>(boxed - kManagedObjectHeaderSize);
  }
  return true;
}

// Shared by all callers of GetScriptRigLayouts, which hands out a reference: a rebuild or a
// release changes what they see.
ScriptRigLayouts gLayouts;
bool gRegistered = false;
bool gBuilt = false;

// gBuilt records that an attempt was made, not that it succeeded. After a failed read,
// GetScriptRigLayouts does not try again until FreeLayouts clears the flag.
void BuildLayouts() {
  gLayouts = ScriptRigLayouts{};
  gBuilt = true;
  ReadScriptRigLayouts(gLayouts);
}

// Offsets belong to the loaded classes, so they are dropped here and looked up anew on the next
// request with a loaded runtime.
void FreeLayouts() {
  gLayouts = ScriptRigLayouts{};
  gBuilt = false;
}

// Copies the pointer's bytes, so the address needs no particular alignment. The result is a plain
// reference, not a handle that keeps the object alive.
ManagedObject* ReadReference(const char* at) {
  ManagedObject* value = nullptr;
  std::memcpy(&value, at, sizeof value);
  return value;
}

void ReadFloats(const char* at, float* out, int count) { std::memcpy(out, at, sizeof(float) * count); }

// Makes the list able to hold count records without touching the ones it holds.
template <class Record>
bool ReserveRecords(DynamicArray<Record>& list, size_t count) {
  // A list without storage has no room whatever its capacity says, so the count is reset before
  // ReserveElements relies on it.
  if (list.data == nullptr) list.capacity = 0;
  if (list.ReserveElements(count)) return true;
  ENGINE_REPORT(kReportMemoryError, "Could not make room for the %zu bones of a rig description", count);
  return false;
}

// Replaces the list's content with one converted record per array element. A null array counts as
// empty and succeeds with an empty list; if room is refused, the old records stay.
template <class Record, class Layout, class Convert>
bool FillRecords(ManagedObject* array, const Layout& layout, DynamicArray<Record>& list, const Record& fresh,
                 Convert convert) {
  const size_t count = array != nullptr ? GetManagedArrayLength(array) : 0;
  if (!ReserveRecords(list, count)) return false;
  // Emptying the list first makes every record start as a copy of fresh. Going straight from 5
  // records to 3 would keep three old ones, with old values in any member the converter does not
  // write.
  ResizeArrayElements(list, 0, list.tag);
  ResizeArrayElements(list, count, list.tag, &fresh);  // the room is there: cannot fail
  for (size_t i = 0; i < count; ++i) convert(ManagedArrayElementAddress(array, i, layout.size), layout, list[i]);
  return true;
}

// Starts from the default limit settings, so members that the script structure does not supply
// have defined values.
HumanBoneMapping FreshHumanBone() { return HumanBoneMapping{CoreString(), CoreString(), DefaultJointLimitSettings()}; }
// No offset, the identity quaternion and unit scale.
SkeletonBoneDescription FreshSkeletonBone() {
  return SkeletonBoneDescription{CoreString(), CoreString(), {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}};
}

}  // namespace

// Fills out from the engine assembly's classes. Valid is cleared first and set only at the end, so
// every early return leaves layouts that ConvertScriptRigDescription refuses.
bool ReadScriptRigLayouts(ScriptRigLayouts& out) {
  out.valid = false;
  ScriptManager* manager = GetScriptManager();
  if (manager == nullptr) return false;
  const CoreScriptClasses& core = manager->coreScriptClasses;
  const CommonManagedTypes& types = GetCommonManagedTypes();
  ManagedClass* human = FindManagedClassOrReport(kEngineAssemblyName, kScriptRigNamespace, kScriptHumanBoneClass);
  ManagedClass* skeleton =
      FindManagedClassOrReport(kEngineAssemblyName, kScriptRigNamespace, kScriptSkeletonBoneClass);
  ManagedClass* description =
      FindManagedClassOrReport(kEngineAssemblyName, kScriptRigNamespace, kScriptRigDescriptionClass);
  // Tested after all three lookups, so one missing class does not keep the others from being
  // looked up.
  if (human == nullptr || skeleton == nullptr || description == nullptr) return false;
  const ExpectedClasses expected{core.stringClass, types.vector3Class, types.quaternionClass, core.singleClass,
                                 core.int32Class,  core.byteClass,     human,                skeleton};

  ScriptHumanBoneLayout& h = out.humanBone;
  // The names must equal the managed field names, and each kind must agree with the width that
  // ConvertScriptHumanBone reads.
  const ScriptFieldEntry humanFields[] = {
      {"boneName", kScriptFieldString, &h.boneName},          {"humanName", kScriptFieldString, &h.humanName},
      {"limitMinimum", kScriptFieldVector3, &h.limitMinimum}, {"limitMaximum", kScriptFieldVector3, &h.limitMaximum},
      {"limitCentre", kScriptFieldVector3, &h.limitCentre},   {"axisLength", kScriptFieldFloat, &h.axisLength},
      {"useDefaultLimits", kScriptFieldInt, &h.useDefaultLimits},
  };
  ScriptSkeletonBoneLayout& s = out.skeletonBone;
  const ScriptFieldEntry skeletonFields[] = {
      {"name", kScriptFieldString, &s.name},           {"parentName", kScriptFieldString, &s.parentName},
      {"position", kScriptFieldVector3, &s.position},  {"rotation", kScriptFieldQuaternion, &s.rotation},
      {"scale", kScriptFieldVector3, &s.scale},
  };
  ScriptRigDescriptionLayout& d = out.description;
  // The rows fix which tuning slot each managed field feeds: armReach goes to slot 4 and
  // feetSpacing to slot 6, wherever they lie in the managed structure.
  const ScriptFieldEntry descriptionFields[] = {
      {"humanBones", kScriptFieldHumanBoneArray, &d.humanBones},
      {"skeletonBones", kScriptFieldSkeletonBoneArray, &d.skeletonBones},
      {"upperArmTwist", kScriptFieldFloat, &d.tuning[0]},
      {"lowerArmTwist", kScriptFieldFloat, &d.tuning[1]},
      {"upperLegTwist", kScriptFieldFloat, &d.tuning[2]},
      {"lowerLegTwist", kScriptFieldFloat, &d.tuning[3]},
      {"armReach", kScriptFieldFloat, &d.tuning[4]},
      {"legReach", kScriptFieldFloat, &d.tuning[5]},
      {"feetSpacing", kScriptFieldFloat, &d.tuning[6]},
      {"flag", kScriptFieldByte, &d.flag},
  };
  // Stops at the first structure that does not match, leaving the later ones unread. Offsets may
  // then be partly filled, so only valid tells whether they can be used.
  out.valid = ReadStructLayout(human, kScriptHumanBoneClass, humanFields, sizeof humanFields / sizeof humanFields[0],
                               expected, &h.size) &&
              ReadStructLayout(skeleton, kScriptSkeletonBoneClass, skeletonFields,
                               sizeof skeletonFields / sizeof skeletonFields[0], expected, &s.size) &&
              ReadStructLayout(description, kScriptRigDescriptionClass, descriptionFields,
                               sizeof descriptionFields / sizeof descriptionFields[0], expected, &d.size);
  return out.valid;
}

const ScriptRigLayouts& GetScriptRigLayouts() {
  // The callbacks are registered once, on first use, and the flag is never reset.
  if (!gRegistered) {
    gRegistered = true;
    RegisterScriptClassCache(&BuildLayouts, &FreeLayouts);
  }
  // Without a loaded runtime nothing is built and the current table is returned as it is, so
  // callers must look at valid.
  if (!gBuilt && IsScriptRuntimeLoaded()) BuildLayouts();
  return gLayouts;
}

// Script points at the unboxed value, such as an array element, because the layout's offsets have
// the object header taken off.
void ConvertScriptHumanBone(const char* script, const ScriptHumanBoneLayout& layout, HumanBoneMapping& native) {
  ManagedStringToCoreString(native.boneName, ReadReference(script + layout.boneName));
  ManagedStringToCoreString(native.humanName, ReadReference(script + layout.humanName));
  ReadFloats(script + layout.limitMinimum, native.limits.minimum, 3);
  ReadFloats(script + layout.limitMaximum, native.limits.maximum, 3);
  ReadFloats(script + layout.limitCentre, native.limits.centre, 3);
  ReadFloats(script + layout.axisLength, &native.limits.axisLength, 1);
  // The sense is reversed between the two sides: 1 in script gives useLimits 0, while 0, 2 or -1
  // give 1.
  int32_t useDefaults = 0;
  std::memcpy(&useDefaults, script + layout.useDefaultLimits, sizeof useDefaults);
  // Only the value 1 asks for the set-up limits.
  native.limits.useLimits = useDefaults != 1 ? 1 : 0;
}

void ConvertScriptSkeletonBone(const char* script, const ScriptSkeletonBoneLayout& layout,
                               SkeletonBoneDescription& native) {
  ManagedStringToCoreString(native.name, ReadReference(script + layout.name));
  ManagedStringToCoreString(native.parentName, ReadReference(script + layout.parentName));
  ReadFloats(script + layout.position, native.position, 3);
  // Four floats in their stored order, with no normalisation.
  ReadFloats(script + layout.rotation, native.rotation, 4);
  ReadFloats(script + layout.scale, native.scale, 3);
}

bool FillListFromScriptArray(ManagedObject* array, const ScriptHumanBoneLayout& layout,
                             DynamicArray<HumanBoneMapping>& list) {
  return FillRecords(array, layout, list, FreshHumanBone(), &ConvertScriptHumanBone);
}

bool FillListFromScriptArray(ManagedObject* array, const ScriptSkeletonBoneLayout& layout,
                             DynamicArray<SkeletonBoneDescription>& list) {
  return FillRecords(array, layout, list, FreshSkeletonBone(), &ConvertScriptSkeletonBone);
}

// Script is the address of the unboxed description. A false return leaves the native records,
// tuning and flag unchanged, though a list may have gained capacity.
bool ConvertScriptRigDescription(const void* script, const ScriptRigLayouts& layouts, RigBuildDescription& native) {
  if (!layouts.valid || script == nullptr) {
    ENGINE_REPORT(kReportError, "A rig description from script cannot be read: the engine assembly's rig "
                                "structures are missing or do not match");
    return false;
  }
  const char* bytes = static_cast<const char*>(script);
  const ScriptRigDescriptionLayout& d = layouts.description;
  ManagedObject* humanBones = ReadReference(bytes + d.humanBones);
  ManagedObject* skeletonBones = ReadReference(bytes + d.skeletonBones);
  // Both lists get their room first, so that a refusal leaves the description as it was.
  if (!ReserveRecords(native.skeletonBones, skeletonBones != nullptr ? GetManagedArrayLength(skeletonBones) : 0) ||
      !ReserveRecords(native.humanBones, humanBones != nullptr ? GetManagedArrayLength(humanBones) : 0)) {
    return false;
  }
  // Each fill first empties its list, so bones from an earlier conversion do not remain.
  FillListFromScriptArray(skeletonBones, layouts.skeletonBone, native.skeletonBones);
  FillListFromScriptArray(humanBones, layouts.humanBone, native.humanBones);
  // Each value has its own offset, so the managed fields need not lie side by side.
  for (int i = 0; i < kRigTuningValueCount; ++i) ReadFloats(bytes + d.tuning[i], &native.tuning[i], 1);
  native.humanFlag = static_cast<uint8_t>(bytes[d.flag]);
  return true;
}
