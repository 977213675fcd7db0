/*
 * Turns one selected field of a managed class into commands of a transfer program. AddFieldCommand
 * sends arrays and lists to AddArrayFieldCommand and tries a direct value converter for the rest;
 * both fall back on a sub-program, built by calling BuildTransferProgram again for the nested
 * class. Offsets, names and classes travel in the payload, which the field runtime reads later
 * without seeing the node. A field that matches nothing adds no command, and with a
 * references-only key, values that cannot hold an engine object reference are left out as well.
 */
#include "scripting/serialization/managed_field_converters.h"

#include "foundation/reporting/report.h"
#include "foundation/text/core_string.h"
#include "scripting/classes/common_managed_types.h"
#include "scripting/managed_class_helpers.h"
#include "scripting/manager/script_manager.h"
#include "scripting/script_runtime_api.h"

namespace {

// The ECMA-335 type attribute of classes that may be saved as nested data.
constexpr uint32_t kTypeAttributeSerializable = 0x2000;

ArchiveKind KindOf(const ManagedFieldNode& node) { return ArchiveKindOfKey(node.archiveKey); }

// The payload of a field, with the converter's class and kind.
ScriptFieldContext MakePayload(const ManagedFieldNode& node, ManagedClass* targetClass, int32_t targetKind) {
  ScriptFieldContext payload{};
  payload.field = node.field;
  payload.fieldName = node.name;
  payload.typeName = node.typeClass != nullptr ? gScriptRuntimeApi.RuntimeClassGetName(node.typeClass) : "";
  payload.fieldClass = node.typeClass;
  // This stays the field's own kind even when the target is an element class: LoadArraySlot and
  // StoreArraySlot compare it with kScriptTypeArray to tell an array from a list.
  payload.declaredTypeCode = node.kind;
  payload.fieldOffset = static_cast<int32_t>(gScriptRuntimeApi.RuntimeFieldGetOffset(node.field));
  payload.metaFlags = node.metaFlags;
  // For a single value these two repeat the field's class and kind; for an array or list they
  // describe one element, while fieldClass keeps the list class that StoreArraySlot needs to
  // create a missing list.
  payload.elementClass = targetClass;
  payload.elementTypeCode = targetKind;
  return payload;
}

// The engine value classes of the common managed types table, in comparison order.
bool EngineValueKindOfClass(const CommonManagedTypes& types, ManagedClass* klass, ScriptValueKind* kind) {
  const struct {
    ManagedClass* klass;
    ScriptValueKind kind;
  } table[] = {
      {types.vector3Class, ScriptValueKind::kFloat3},     {types.vector2Class, ScriptValueKind::kFloat2},
      {types.vector4Class, ScriptValueKind::kFloat4},     {types.rectClass, ScriptValueKind::kRect},
      {types.quaternionClass, ScriptValueKind::kQuat},    {types.matrixClass, ScriptValueKind::kMatrix44},
      {types.boundsClass, ScriptValueKind::kAABB},        {types.colorClass, ScriptValueKind::kFloatColor},
      {types.color32Class, ScriptValueKind::kByteColor},  {types.layerMaskClass, ScriptValueKind::kBitMask},
  };
  for (const auto& entry : table) {
    if (entry.klass != nullptr && entry.klass == klass) {
      *kind = entry.kind;
      return true;
    }
  }
  return false;
}

// Meta flags are added only after the type code is accepted, so a failed attempt leaves the
// payload as it was and the caller can go on to its other tests.
bool PrimitiveValueKind(int32_t typeCode, ScriptFieldContext& payload, ScriptValueKind* kind) {
  if (!ScriptValueKindOfTypeCode(typeCode, kind)) return false;
  payload.metaFlags |= ScriptValueKindMetaFlags(*kind);
  return true;
}

// A sub-program of a nested class or element class, built with the walk at the node's depth + 1.
void BuildNestedProgram(ManagedClass* klass, const ManagedFieldNode& node, int32_t depth, TransferProgram& program,
                        TransferProgram& sub) {
  // The warning flag goes in before the build and is merged back after it, which keeps one depth
  // warning for the whole tree of nested programs instead of one per branch.
  sub.depthWarningGiven = program.depthWarningGiven;
  // Passing the node as parent lets the depth report walk back up the chain of fields. The nested
  // class is not built as a base class, so it gets its own callback hooks.
  BuildTransferProgram(klass, node.commonTypes, depth, node.archiveKey, sub, false, &node);
  program.depthWarningGiven |= sub.depthWarningGiven;
}

void AddNestedClassCommands(const ManagedFieldNode& node, ScriptFieldContext payload, TransferProgram& program) {
  if (!IsSerializableScriptClass(node.typeClass)) return;
  TransferProgram sub;
  BuildNestedProgram(node.typeClass, node, node.depth + 1, program, sub);
  // With a references-only key an empty sub-program means there is nothing to visit, so the field
  // is dropped; with other keys the nested run is added even when it holds no commands.
  if (IsReferencesOnlyKey(node.archiveKey) && sub.commands.Size() == 0) return;
  AddNestedScriptCommands(GetScriptNestedFieldCommand(KindOf(node)), payload, sub.commands, program.commands);
}

}  // namespace

// Refuses a null class, one without the serializable attribute, interfaces and abstract classes,
// which cannot be instantiated, classes of the core image, and classes whose image the script
// manager does not list. Without a script manager the answer is false.
bool IsSerializableScriptClass(ManagedClass* klass) {
  if (klass == nullptr) return false;
  if ((gScriptRuntimeApi.RuntimeClassGetFlags(klass) & kTypeAttributeSerializable) == 0) return false;
  if (IsInterfaceClass(klass) || IsAbstractClass(klass)) return false;
  ManagedImage* image = gScriptRuntimeApi.RuntimeClassGetImage(klass);
  if (image == gScriptRuntimeApi.RuntimeGetCoreImage()) return false;
  const ScriptManager* manager = GetScriptManager();
  return manager != nullptr && manager->IndexOfImage(image) != -1;
}

// The order of tests decides: type code first, then the engine value classes, native value
// wrappers, enumerations and engine objects. Callers must not use valueKind after a false result,
// as it may not have been set.
bool ChooseFieldValueKind(const ManagedFieldNode& node, ManagedClass* klass, int32_t kind, ScriptFieldContext& payload,
                          bool& holdsReference, ScriptValueKind* valueKind) {
  holdsReference = false;
  if (PrimitiveValueKind(kind, payload, valueKind)) return true;
  if (klass == nullptr || node.commonTypes == nullptr) return false;
  const CommonManagedTypes& types = *node.commonTypes;
  if (EngineValueKindOfClass(types, klass, valueKind)) return true;
  // Wrappers of native values whose classes keep the value's pointer in their first field, the GUI
  // style's among them: a field of the style class is stored as a style.
  const ManagedSerializationClasses& wrappers = GetManagedSerializationClasses();
  // Matching the class is not enough: the pointer must also be the first field, because
  // GetWrappedNativeValue reads it right behind the object header. A wrapper laid out otherwise
  // falls through to the later tests.
  if ((klass == types.animationCurveClass || klass == types.gradientClass || klass == wrappers.int4Class ||
       (klass == wrappers.guiStyleClass && klass != nullptr)) &&
      IsNativeValueWrapperClass(klass)) {
    *valueKind = klass == types.animationCurveClass ? ScriptValueKind::kCurve
                 : klass == types.gradientClass     ? ScriptValueKind::kGradient
                 : klass == wrappers.int4Class      ? ScriptValueKind::kInt4
                                                    : ScriptValueKind::kGuiStyle;
    holdsReference = ScriptValueKindHoldsReferences(*valueKind);
    return true;
  }
  if (IsEnumClass(klass)) {
    const int32_t baseKind = gScriptRuntimeApi.RuntimeTypeGetKind(gScriptRuntimeApi.RuntimeClassGetEnumBaseType(klass));
    if (baseKind != kScriptTypeInt64 && baseKind != kScriptTypeUInt64 && baseKind != kScriptTypeString &&
        PrimitiveValueKind(baseKind, payload, valueKind)) {
      return true;
    }
    CoreString description;
    FormatManagedFieldDescription(description, node.field);
    CoreString message("The enumeration of ");
    message.Append(description);
    message.Append(" has a 64-bit or unsupported underlying type and is not serialized");
    ReportMessage(message.CStr(), 0, __FILE__, kEnumerationReportLine, kReportError, 0, 0, 0);
    return false;
  }
  // The value becomes a reference to the object instead of nested data, and holdsReference is what
  // keeps the field in a references-only program.
  if (kind == kScriptTypeClass && types.engineObjectClass != nullptr && IsClassSubclassOf(klass, types.engineObjectClass)) {
    holdsReference = true;
    *valueKind = ScriptValueKind::kReference;
    return true;
  }
  return false;
}

ScriptFieldCommandFunction ChooseFieldConverter(const ManagedFieldNode& node, ScriptFieldContext& payload,
                                                bool& holdsReference) {
  ScriptValueKind valueKind;
  if (!ChooseFieldValueKind(node, node.typeClass, node.kind, payload, holdsReference, &valueKind)) return nullptr;
  return GetScriptValueFieldCommand(KindOf(node), valueKind);
}

ScriptFieldCommandFunction ChooseElementConverter(const ManagedFieldNode& elementNode, ScriptFieldContext& payload,
                                                  bool& holdsReference) {
  ScriptValueKind valueKind;
  if (!ChooseFieldValueKind(elementNode, elementNode.elementClass, elementNode.elementKind, payload, holdsReference,
                            &valueKind)) {
    return nullptr;
  }
  return GetScriptValueArrayCommand(KindOf(elementNode), valueKind);
}

void AddFieldCommand(const ManagedFieldNode& node, TransferProgram& program) {
  // Tested before the converter, because a list would otherwise be judged by its own class instead
  // of its element class.
  if (IsManagedArrayOrList(node.typeClass)) {
    AddArrayFieldCommand(node, program);
    return;
  }
  ScriptFieldContext payload = MakePayload(node, node.typeClass, node.kind);
  bool holdsReference = false;
  ScriptFieldCommandFunction converter = ChooseFieldConverter(node, payload, holdsReference);
  if (converter != nullptr) {
    if (IsReferencesOnlyKey(node.archiveKey) && !holdsReference) return;
    program.commands.holdsReferences |= holdsReference ? 1 : 0;
    program.commands.PushBack(ScriptFieldCommand{converter, payload});
    return;
  }
  if (node.kind == kScriptTypeClass || node.kind == kScriptTypeValueType) AddNestedClassCommands(node, payload, program);
}

void AddArrayFieldCommand(const ManagedFieldNode& node, TransferProgram& program) {
  // The copy keeps the field's name, key and parent, so a nested build reports the right chain;
  // element class, kind and depth are replaced below.
  ManagedFieldNode elementNode = node;
  ManagedClass* storageClass = node.typeClass;
  int32_t itemsOffset = 0;
  int32_t countOffset = 0;
  if (node.kind == kScriptTypeArray) {
    elementNode.elementClass = gScriptRuntimeApi.RuntimeEntry070(node.type);
  } else {
    // A list: its item array and count fields, looked up by name once per program.
    ManagedField* items = GetCoreWrapperValueField(storageClass);
    ManagedField* count = storageClass != nullptr ? gScriptRuntimeApi.RuntimeClassGetFieldByName(storageClass, "_size")
                                                  : nullptr;
    if (items == nullptr || count == nullptr) return;
    elementNode.elementClass = gScriptRuntimeApi.RuntimeEntry070(gScriptRuntimeApi.RuntimeFieldGetType(items));
    itemsOffset = static_cast<int32_t>(gScriptRuntimeApi.RuntimeFieldGetOffset(items));
    countOffset = static_cast<int32_t>(gScriptRuntimeApi.RuntimeFieldGetOffset(count));
  }
  if (elementNode.elementClass == nullptr) return;
  elementNode.elementKind =
      gScriptRuntimeApi.RuntimeTypeGetKind(gScriptRuntimeApi.RuntimeClassGetType(elementNode.elementClass));
  elementNode.depth = node.depth + 1;
  ScriptFieldContext payload = MakePayload(node, elementNode.elementClass, elementNode.elementKind);
  payload.listItemsOffset = itemsOffset;
  payload.listCountOffset = countOffset;
  payload.elementClassName = gScriptRuntimeApi.RuntimeClassGetName(elementNode.elementClass);
  ScriptFieldCommandFunction arrayCommand = GetScriptArrayFieldCommand(KindOf(node));
  bool holdsReference = false;
  ScriptFieldCommandFunction converter = ChooseElementConverter(elementNode, payload, holdsReference);
  if (converter != nullptr) {
    if (IsReferencesOnlyKey(node.archiveKey) && !holdsReference) return;
    payload.innerCommand = converter;
    program.commands.holdsReferences |= holdsReference ? 1 : 0;
    program.commands.PushBack(ScriptFieldCommand{arrayCommand, payload});
    return;
  }
  if (elementNode.elementKind != kScriptTypeClass && elementNode.elementKind != kScriptTypeValueType) return;
  if (!IsSerializableScriptClass(elementNode.elementClass)) return;
  TransferProgram sub;
  // The depth was already raised by one for the elements, so it is passed as it stands. With an
  // array field at depth 2, the fields of its element class are at depth 3, the same as for a
  // nested class outside an array.
  BuildNestedProgram(elementNode.elementClass, elementNode, elementNode.depth, program, sub);
  if (IsReferencesOnlyKey(node.archiveKey) && sub.commands.Size() == 0) return;
  payload.innerCommand = GetScriptNestedArrayCommand(KindOf(node));
  AddNestedScriptCommands(arrayCommand, payload, sub.commands, program.commands);
}
