/*
 * Decides whether a field takes part in managed-field serialisation. MakeManagedFieldNode reads
 * the field's type, flags and name from the runtime, and SelectManagedField runs the node through
 * a chain of refusals before asking whether the field is public or marked by an attribute. The
 * engine classes used for this and for the callback hooks sit in one shared table, filled and
 * cleared by functions registered with the class caches, so callers must cope with null entries.
 * Nodes link to their parents, which lets the depth report print the path that led too deep.
 */
#include "scripting/serialization/managed_field_selection.h"

#include <cstdio>
#include <cstring>

#include "foundation/reporting/report.h"
#include "foundation/system/platform_services.h"
#include "foundation/text/core_string.h"
#include "objects/core/object.h"
#include "scripting/assets/script_asset.h"
#include "scripting/classes/common_managed_types.h"
#include "scripting/classes/engine_managed_names.h"
#include "scripting/classes/script_class_caches.h"
#include "scripting/components/script_component.h"
#include "scripting/managed_class_helpers.h"
#include "scripting/managed_strings.h"
#include "scripting/script_runtime_api.h"
#include "serialization/script/script_field_commands.h"

namespace {

ManagedSerializationClasses gSerializationClasses{};

// Matches by name alone and returns the first hit. A null class gives null, so a missing interface
// simply leaves both callback methods null.
ManagedMethod* FindInterfaceMethod(ManagedClass* klass, const char* name) {
  if (klass == nullptr) return nullptr;
  void* iterator = nullptr;
  while (ManagedMethod* method = gScriptRuntimeApi.RuntimeClassNextMethod(klass, &iterator)) {
    if (std::strcmp(gScriptRuntimeApi.RuntimeMethodGetName(method), name) == 0) return method;
  }
  return nullptr;
}

void BuildSerializationClasses() {
  ManagedSerializationClasses& classes = gSerializationClasses;
  classes.callbackInterface = FindClassInAssemblyByText(kEngineAssemblyName, "GameEngine", "IFieldSaveCallbacks");
  classes.beforeSerializeMethod = FindInterfaceMethod(classes.callbackInterface, "OnBeforeFieldsSaved");
  classes.afterDeserializeMethod = FindInterfaceMethod(classes.callbackInterface, "OnAfterFieldsRead");
  classes.classSerializeAttribute =
      FindClassInAssemblyByText(kEngineAssemblyName, "GameEngine", "SerializeAllFieldsAttribute");
  classes.int4Class = FindClassInAssemblyByText(kEngineAssemblyName, "GameEngine", "Int4");
  classes.guiStyleClass = FindClassInAssemblyByText(kEngineAssemblyName, "GameEngine", "GuiAppearance");
}

// Sets the pointers back to null, so that AddCallbackHook and the class attribute test skip their
// work until the table is built again.
void FreeSerializationClasses() { gSerializationClasses = {}; }

// Gives names such as Game.Player.health; a class outside a namespace gives Player.health.
void AppendFieldText(CoreString& out, ManagedField* field) {
  ManagedClass* owner = gScriptRuntimeApi.RuntimeFieldGetParent(field);
  const char* nameSpace = owner != nullptr ? gScriptRuntimeApi.RuntimeClassGetNamespace(owner) : nullptr;
  if (nameSpace != nullptr && nameSpace[0] != '\0') {
    out.Append(nameSpace);
    out.Append(".");
  }
  if (owner != nullptr) {
    out.Append(gScriptRuntimeApi.RuntimeClassGetName(owner));
    out.Append(".");
  }
  out.Append(gScriptRuntimeApi.RuntimeFieldGetName(field));
}

bool IsStopClass(ManagedClass* klass, const CommonManagedTypes* types) {
  return types != nullptr && (klass == types->engineObjectClass || klass == types->componentScriptBaseClass ||
                              klass == types->standaloneScriptBaseClass);
}

}  // namespace

const ManagedSerializationClasses& GetManagedSerializationClasses() { return gSerializationClasses; }

bool IsNativeValueWrapperClass(ManagedClass* klass) {
  if (klass == nullptr) return false;
  ManagedField* field = gScriptRuntimeApi.RuntimeClassGetFieldByName(klass, kWrappedNativeValueFieldName);
  // Offsets count from the start of the object, so the first field sits exactly at the header
  // size. A field found by name but placed elsewhere is refused.
  return field != nullptr && gScriptRuntimeApi.RuntimeFieldGetOffset(field) == kManagedObjectHeaderSize;
}

void RegisterManagedSerializationClasses() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  RegisterScriptClassCache(&BuildSerializationClasses, &FreeSerializationClasses);
}

ManagedFieldNode MakeManagedFieldNode(ManagedField* field, uint16_t archiveKey, int32_t depth,
                                      const CommonManagedTypes* commonTypes, const ManagedFieldNode* parent) {
  // Value initialisation leaves the meta flags and element fields zero; AddArrayFieldCommand fills
  // in the element fields on its own copy. The parent is a borrowed pointer and must outlive the
  // node's use.
  ManagedFieldNode node{};
  node.field = field;
  node.type = gScriptRuntimeApi.RuntimeFieldGetType(field);
  node.typeClass = gScriptRuntimeApi.RuntimeTypeGetClass(node.type);
  node.kind = gScriptRuntimeApi.RuntimeTypeGetKind(node.type);
  node.attributes = gScriptRuntimeApi.RuntimeFieldGetFlags(field);
  node.name = gScriptRuntimeApi.RuntimeFieldGetName(field);
  node.archiveKey = archiveKey;
  node.depth = depth;
  node.commonTypes = commonTypes;
  node.parent = parent;
  return node;
}

bool IsManagedArrayOrList(ManagedClass* klass) {
  if (klass == nullptr) return false;
  return gScriptRuntimeApi.RuntimeTypeGetKind(gScriptRuntimeApi.RuntimeClassGetType(klass)) == kScriptTypeArray ||
         IsCoreListClass(klass);
}

bool IsExcludedFieldType(const ManagedFieldNode& node) {
  if (node.kind == kScriptTypeGenericInstance) return IsExcludedCoreClass(node.typeClass);
  if (node.kind != kScriptTypeClass) return false;
  // The walk ends at the engine's base classes: an engine object class is never excluded this way.
  for (ManagedClass* klass = node.typeClass; klass != nullptr; klass = gScriptRuntimeApi.RuntimeClassGetParent(klass)) {
    if (IsStopClass(klass, node.commonTypes)) return false;
    if (IsExcludedCoreClass(klass)) return true;
  }
  return false;
}

void ReportSerializationDepthLimit(const ManagedFieldNode& node, int32_t limit) {
  CoreString message;
  char head[160];
  std::snprintf(head, sizeof head, "Serialization depth limit %d exceeded at '", limit);
  message.Append(head);
  AppendFieldText(message, node.field);
  message.Append("'. There may be an object composition cycle in one or more of your serialized classes.\n");
  message.Append("Serialization hierarchy:\n");
  // The numbers count down from the field that went too deep: with a limit of 7 it is printed as
  // 8, the field holding it as 7, and so on up the parents.
  int32_t level = limit + 1;
  for (const ManagedFieldNode* step = &node; step != nullptr; step = step->parent, --level) {
    char number[32];
    std::snprintf(number, sizeof number, "%d: ", level);
    message.Append(number);
    AppendFieldText(message, step->field);
    message.Append("\n");
  }
  int32_t contextId = 0;
  // The script asset is looked up on the main thread only; a build on another thread reports with
  // context id 0.
  if (IsMainThread()) {
    ManagedClass* owner = gScriptRuntimeApi.RuntimeFieldGetParent(node.field);
    if (ScriptAsset* asset = FindScriptAssetForClass(owner)) contextId = asset->GetObjectId();
  }
  ReportMessage(message.CStr(), 0, __FILE__, kDepthLimitReportLine, kReportWarning, contextId, 0, 0);
}

bool SelectManagedField(uint8_t& depthWarningGiven, ManagedClass* declaringClass, int32_t depth, ManagedFieldNode& node,
                        const CommonManagedTypes* commonTypes) {
  node.metaFlags = 0;
  // One of these bits is enough to keep a field out, even when it is public or carries the
  // attribute.
  if ((node.attributes & (kFieldAttributeStatic | kFieldAttributeInitOnly | kFieldAttributeNotSerialized)) != 0) {
    return false;
  }
  if (IsExcludedFieldType(node)) return false;
  ManagedClass* engineObjectClass = commonTypes != nullptr ? commonTypes->engineObjectClass : nullptr;
  if (node.kind == kScriptTypeClass) {
    ManagedClass* klass = gScriptRuntimeApi.RuntimeEntry070(node.type);
    // Delegates hold code, not data.
    if (klass != nullptr && IsDelegateClass(klass)) return false;
    const bool engineObject = engineObjectClass != nullptr && node.typeClass != nullptr &&
                              IsClassSubclassOf(node.typeClass, engineObjectClass);
    // A field of its own class's type could nest without end, so it is refused at once; engine
    // objects are exempt because they are stored as references. Cycles through a second class get
    // past this test and end at the depth limit.
    if (node.typeClass == gScriptRuntimeApi.RuntimeFieldGetParent(node.field) && !engineObject) return false;
  }
  // Depths 0 to 7 pass, and a class, array or list at depth 8 is refused. Other kinds, numbers
  // among them, are not limited here.
  if (depth > kManagedFieldDepthLimit && (node.kind == kScriptTypeClass || IsManagedArrayOrList(node.typeClass))) {
    if (depthWarningGiven == 0) {
      ReportSerializationDepthLimit(node, kManagedFieldDepthLimit);
      depthWarningGiven = 1;
    }
    return false;
  }
  if (node.name == nullptr || std::strstr(node.name, kExcludedFieldNameMarker) != nullptr) return false;
  if (IsPublicFieldFlags(node.attributes)) return true;
  const ManagedSerializationClasses& classes = GetManagedSerializationClasses();
  // The attribute is looked for on the class that declares the field, so marking a derived class
  // does not bring in the non-public fields of its base.
  if (classes.classSerializeAttribute != nullptr && ClassHasAttribute(declaringClass, classes.classSerializeAttribute)) {
    return true;
  }
  return commonTypes != nullptr && commonTypes->serializedFieldAttribute != nullptr &&
         FieldHasAttribute(declaringClass, node.field, commonTypes->serializedFieldAttribute);
}
