/*
 * Converts managed objects to JSON text and back by running transfer programs over JsonWriter and
 * JsonReader. Writes go through ScriptObjectToJson and reads through ReadScriptObjectJson; both
 * take the object's class at run time and build a program for that one call. The script-facing
 * bindings check their arguments in inner functions, which note a refusal in a JsonRefusal, and
 * raise the exception only after the inner function has returned. Two builders are also
 * registered, so that a class's program cache gets the JSON keys beside the other archive kinds.
 */
#include "scripting/serialization/script_json_bindings.h"

#include <cstdarg>
#include <cstdio>

#include "foundation/reporting/report.h"
#include "objects/core/core_classes.h"
#include "objects/interfaces/managed_string_ref.h"
#include "scripting/exceptions/managed_exceptions.h"
#include "scripting/classes/common_managed_types.h"
#include "scripting/managed_class_helpers.h"
#include "scripting/managed_strings.h"
#include "scripting/script_runtime_api.h"
#include "scripting/serialization/managed_transfer_programs.h"
#include "scripting/wrappers/script_object_wrappers.h"
#include "serialization/json/json_reader.h"
#include "serialization/json/json_writer.h"

namespace {

// Called by the registry while a class's cache is being built; the finished program takes one of
// the cache's nine slots.
void BuildJsonWriteProgram(ManagedClass* klass, TransferProgramCache& cache, uint8_t* depthFlag) {
  BuildAndStoreProgram(klass, cache, kArchiveKeyJsonWrite, depthFlag);
}
void BuildJsonReadProgram(ManagedClass* klass, TransferProgramCache& cache, uint8_t* depthFlag) {
  BuildAndStoreProgram(klass, cache, kArchiveKeyJsonRead, depthFlag);
}

// Every conversion builds its program afresh: a JSON conversion is not tied to a class record.
template <class Archive>
void RunJsonProgram(Archive& archive, ManagedObject* object, ArchiveKey key) {
  ManagedClass* klass = gScriptRuntimeApi.RuntimeObjectGetClass(object);
  TransferProgram program;
  // Depth 0, no parent and isBaseClass false mark the object's own class as the root of the walk,
  // so its before and after hooks are included; bases are walked for their fields only.
  BuildTransferProgram(klass, &GetCommonManagedTypes(), 0, key, program, false, nullptr);
  RunScriptFieldCommandList(program.commands.commands.data, program.commands.commands.size, &archive, object, klass);
}

}  // namespace

bool ScriptObjectToJson(ManagedObject* object, bool pretty, FlexString& out) {
  if (object == nullptr) return false;
  JsonWriter writer(0);
  RunJsonProgram(writer, object, kArchiveKeyJsonWrite);
  return writer.ToText(out, pretty);
}

// The reader must accept the text before the program runs, so a rejected text leaves the object
// untouched. True means the text was parsed; it does not say that any member matched a field. A
// null text or object gives false with error left as the caller passed it.
bool ReadScriptObjectJson(const char* text, ManagedObject* object, FlexString& error) {
  if (object == nullptr || text == nullptr) return false;
  JsonReader reader;
  if (!reader.Construct(text, 0, kJsonArrayLabel, false, &error)) {
    if (error.Empty()) error.Assign("the text is not a JSON object");
    return false;
  }
  RunJsonProgram(reader, object, kArchiveKeyJsonRead);
  return true;
}

// A null text or object fails with an empty error, so it returns false without a report.
bool ScriptObjectFromJson(const char* text, ManagedObject* object) {
  FlexString error;
  if (ReadScriptObjectJson(text, object, error)) return true;
  if (!error.Empty()) ENGINE_REPORT(kReportError, "JSON text could not be read into a script object: %s", error.CStr());
  return false;
}

namespace {

// Why a conversion refused: the message of the exception the binding raises once every native
// string of the conversion is freed (a raise does not come back to run their destructors).
struct JsonRefusal {
  enum Kind { kNone, kNullArgument, kArgument } kind = kNone;
  // A plain array and not a string: the refusal is still in scope when RaiseIfSet raises, so it
  // must own no heap memory. Longer text is cut to 1023 characters.
  char message[1024] = {};

  // The format is argument 2 because the implicit this counts as argument 1.
  __attribute__((format(printf, 2, 3))) void Argument(const char* format, ...) {
    kind = kArgument;
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(message, sizeof message, format, arguments);
    va_end(arguments);
  }
  void NullArgument(const char* parameter) {
    kind = kNullArgument;
    std::snprintf(message, sizeof message, "%s", parameter);
  }
  void RaiseIfSet() const {
    if (kind == kNullArgument) RaiseArgumentNullException(message);
    // The message goes through "%s" because it can carry the reader's text or a class name, where
    // a percent sign would otherwise be taken as a conversion.
    if (kind == kArgument) RaiseExceptionClassB("%s", message);
  }
};

const char* ClassNameOf(ManagedClass* klass) {
  const char* name = gScriptRuntimeApi.RuntimeClassGetName(klass);
  return name != nullptr ? name : "?";
}

// Also true for the engine object class itself; false for every class while that class is not
// known.
bool DerivesFromEngineObject(ManagedClass* klass) {
  ManagedClass* base = GetCommonManagedTypes().engineObjectClass;
  return base != nullptr && (klass == base || IsClassSubclassOf(klass, base));
}

// Engine objects take part only as script components: the fields of any other engine object are
// not the managed object's own.
void RefuseNonScriptEngineObject(ManagedClass* klass, JsonRefusal& refusal) {
  if (!DerivesFromEngineObject(klass)) return;
  // An engine class with no native type is refused just like one whose type is not the script
  // component.
  const TypeInfo* type = FindNativeTypeForScriptClass(klass);
  if (type == nullptr || type->classId != kClassIdScriptComponent) {
    refusal.Argument("JSON conversion supports plain classes and script components only, not '%s'",
                     ClassNameOf(klass));
  }
}

bool IsNullOrEmptyText(ManagedObject* text) {
  return text == nullptr || ManagedStringRef{text}.GetLength() == 0;
}

// The text's members into the existing object, or into a new object of the class when there is
// none; the new or existing object, or null with the reader's text in the refusal.
ManagedObject* JsonToObject(ManagedObject* text, ManagedObject* existing, ManagedClass* klass, JsonRefusal& refusal) {
  // When no object can be made, null is returned with no refusal set, so FromJson gives null and
  // raises nothing.
  ManagedObject* object = existing != nullptr ? existing : NewManagedObjectConstructedLogged(klass);
  if (object == nullptr) return nullptr;
  const CoreString utf8 = ManagedStringRef{text}.ToStdStringValue();
  FlexString error;
  if (!ReadScriptObjectJson(utf8.CStr(), object, error)) {
    refusal.Argument("JSON text could not be read: %s", error.CStr());
    return nullptr;
  }
  return object;
}

ManagedObject* ObjectFromJson(ManagedObject* text, ManagedObject* typeObject, JsonRefusal& refusal) {
  if (IsNullOrEmptyText(text)) return nullptr;
  if (typeObject == nullptr) {
    refusal.NullArgument("type");
    return nullptr;
  }
  ManagedClass* klass = GetClassOfTypeObject(typeObject);
  if (klass == nullptr) {
    refusal.Argument("%s", "JSON text cannot be read into an object of a type without a class");
    return nullptr;
  }
  // Stricter than the overwrite path: a script component can be overwritten from JSON, but
  // FromJson refuses its class because it derives from the engine object class.
  if (IsAbstractClass(klass) || DerivesFromEngineObject(klass)) {
    refusal.Argument("JSON text cannot make a new object of class '%s'", ClassNameOf(klass));
    return nullptr;
  }
  return JsonToObject(text, nullptr, klass, refusal);
}

void ObjectOverwriteFromJson(ManagedObject* text, ManagedObject* object, JsonRefusal& refusal) {
  if (IsNullOrEmptyText(text)) return;
  if (object == nullptr) {
    refusal.NullArgument("objectToOverwrite");
    return;
  }
  ManagedClass* klass = gScriptRuntimeApi.RuntimeObjectGetClass(object);
  RefuseNonScriptEngineObject(klass, refusal);
  // The returned object is not needed, since the caller already holds it; a read failure travels
  // in the refusal.
  if (refusal.kind == JsonRefusal::kNone) JsonToObject(text, object, klass, refusal);
}

ManagedObject* ObjectToJson(ManagedObject* object, bool pretty, JsonRefusal& refusal) {
  if (object == nullptr) return NewManagedStringFromCString("");
  RefuseNonScriptEngineObject(gScriptRuntimeApi.RuntimeObjectGetClass(object), refusal);
  if (refusal.kind != JsonRefusal::kNone) return nullptr;
  FlexString text;
  if (!ScriptObjectToJson(object, pretty, text)) return NewManagedStringFromCString("");
  // The managed string is made while the native text still lives; the text is freed on return,
  // before the binding could raise.
  return NewManagedString(text.CStr(), static_cast<uint32_t>(text.Size()));
}

}  // namespace

ManagedObject* JsonToJsonBinding(ManagedObject* object, bool pretty) {
  JsonRefusal refusal;
  ManagedObject* result = ObjectToJson(object, pretty, refusal);
  // Must stay after the inner call has returned: by then its native strings are destroyed, and a
  // raise skips whatever follows it.
  refusal.RaiseIfSet();
  return result;
}

ManagedObject* JsonFromJsonBinding(ManagedObject* text, ManagedObject* typeObject) {
  JsonRefusal refusal;
  ManagedObject* result = ObjectFromJson(text, typeObject, refusal);
  refusal.RaiseIfSet();
  return result;
}

void JsonFromJsonOverwriteBinding(ManagedObject* text, ManagedObject* object) {
  JsonRefusal refusal;
  ObjectOverwriteFromJson(text, object, refusal);
  refusal.RaiseIfSet();
}

CoreString EmptyManagedText(ManagedObject*, int32_t) { return CoreString(""); }

// The registration order puts the read program into a new cache before the write program. A cache
// built earlier holds neither, which the conversions above do not notice because they build their
// own.
void RegisterScriptJsonProgramBuilders() {
  RegisterTransferProgramBuilder(&BuildJsonReadProgram);
  RegisterTransferProgramBuilder(&BuildJsonWriteProgram);
}

// Has to name the same two functions that were registered.
void UnregisterScriptJsonBuilders() {
  UnregisterTransferProgramBuilder(&BuildJsonReadProgram);
  UnregisterTransferProgramBuilder(&BuildJsonWriteProgram);
}
