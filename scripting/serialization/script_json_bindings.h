// Script objects to and from JSON text through the same transfer programs as the other archive
// kinds (the JSON write and read kinds, keys 8 and 9): the builders of those programs and the
// script-facing ToJson, FromJson and FromJsonOverwrite.
#pragma once

#include "objects/interfaces/script_runtime_interface.h"
#include "platform/script_runtime/script_runtime_entries.h"
#include "serialization/archives/archive_flags.h"
#include "foundation/text/core_string.h"
#include "foundation/text/flex_string.h"

// The object's fields as JSON text (an object; indented by 4 spaces when pretty); false for a null
// object.
bool ScriptObjectToJson(ManagedObject* object, bool pretty, FlexString& out);
// Reads the text's members into the object; false with the reader's text in error when the text is
// not a JSON object (nothing is reported).
bool ReadScriptObjectJson(const char* text, ManagedObject* object, FlexString& error);
// The same, reporting the reader's text.
// Entry point for the JSON benchmark (bench/script_json_bench.cpp); the bindings read through ReadScriptObjectJson.
bool ScriptObjectFromJson(const char* text, ManagedObject* object);

// The bindings, by managed name: ToJson(object, bool), FromJson(string, Type), FromJsonOverwrite(string,
// object), EmptyText(object, int). A null object converts to ""; a null or empty text gives null (or
// leaves the object alone) before the type is looked at. A null type or object to overwrite raises
// the argument-null exception. Engine objects other than script components, and a new object of an
// abstract or engine-object class, raise the argument exception, as does a text the reader rejects
// (its message carries the reader's text). Raises do not return.
ManagedObject* JsonToJsonBinding(ManagedObject* object, bool pretty);
ManagedObject* JsonFromJsonBinding(ManagedObject* text, ManagedObject* typeObject);
void JsonFromJsonOverwriteBinding(ManagedObject* text, ManagedObject* object);
// The empty text, whatever the arguments; the binding makes it a managed string.
CoreString EmptyManagedText(ManagedObject* object, int32_t ignored);
// Registers the two program builders with the program registry (the bindings are a core row).
void RegisterScriptJsonProgramBuilders();
void UnregisterScriptJsonBuilders();
