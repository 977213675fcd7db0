#include "scripting/serialization/script_json_bindings.h"

#include "foundation/reporting/report.h"
#include "scripting/classes/common_managed_types.h"
#include "scripting/managed_class_helpers.h"
#include "scripting/managed_strings.h"
#include "scripting/script_runtime_api.h"
#include "scripting/serialization/managed_transfer_programs.h"
#include "scripting/wrappers/script_object_wrappers.h"
#include "serialization/json/json_reader.h"
#include "serialization/json/json_writer.h"

namespace {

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

bool ScriptObjectFromJson(const char* text, ManagedObject* object) {
  if (object == nullptr || text == nullptr) return false;
  JsonReader reader;
  FlexString error;
  if (!reader.Construct(text, 0, kJsonArrayLabel, false, &error)) {
    ENGINE_REPORT(kReportError, "JSON text could not be read into a script object: %s", error.CStr());
    return false;
  }
  RunJsonProgram(reader, object, kArchiveKeyJsonRead);
  return true;
}

ManagedObject* JsonToJsonBinding(ManagedObject* object, bool pretty) {
  FlexString text;
  if (!ScriptObjectToJson(object, pretty, text)) return NewManagedStringFromCString("");
  return NewManagedString(text.CStr(), text.Size());
}

ManagedObject* JsonFromJsonBinding(ManagedObject* text, ManagedObject* typeObject) {
  ManagedClass* klass = GetClassOfTypeObject(typeObject);
  if (text == nullptr || klass == nullptr) {
    ENGINE_ERROR("FromJson needs a text and a type");
    return nullptr;
  }
  ManagedObject* object = NewManagedObjectConstructedLogged(klass);
  CoreString utf8;
  ManagedStringToCoreString(utf8, text);
  if (object != nullptr && !ScriptObjectFromJson(utf8.CStr(), object)) return nullptr;
  return object;
}

void JsonFromJsonOverwriteBinding(ManagedObject* text, ManagedObject* object) {
  if (text == nullptr || object == nullptr) {
    ENGINE_ERROR("FromJsonOverwrite needs a text and an object");
    return;
  }
  CoreString utf8;
  ManagedStringToCoreString(utf8, text);
  ScriptObjectFromJson(utf8.CStr(), object);
}

void RegisterScriptJsonModule() {
  static const char* const kNames[] = {"GameEngine.JsonUtility::ToJson", "GameEngine.JsonUtility::FromJson",
                                       "GameEngine.JsonUtility::FromJsonOverwrite", nullptr};
  static const void* const kFunctions[] = {reinterpret_cast<const void*>(&JsonToJsonBinding),
                                           reinterpret_cast<const void*>(&JsonFromJsonBinding),
                                           reinterpret_cast<const void*>(&JsonFromJsonOverwriteBinding), nullptr};
  for (int i = 0; kNames[i] != nullptr; ++i) gScriptRuntimeApi.RuntimeAddInternalCall(kNames[i], kFunctions[i]);
  RegisterTransferProgramBuilder(&BuildJsonReadProgram);
  RegisterTransferProgramBuilder(&BuildJsonWriteProgram);
}

void UnregisterScriptJsonBuilders() {
  UnregisterTransferProgramBuilder(&BuildJsonReadProgram);
  UnregisterTransferProgramBuilder(&BuildJsonWriteProgram);
}
