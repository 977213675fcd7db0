// Script objects to and from JSON text through the same transfer programs as the other archive
// kinds (the JSON write and read kinds, keys 8 and 9): the builders of those programs and the
// script-facing ToJson, FromJson and FromJsonOverwrite.
#pragma once

#include "objects/interfaces/script_runtime_interface.h"
#include "platform/script_runtime/script_runtime_entries.h"
#include "serialization/archives/archive_flags.h"
#include "foundation/text/flex_string.h"

// The object's fields as JSON text (an object; indented by 4 spaces when pretty); false for a null
// object.
bool ScriptObjectToJson(ManagedObject* object, bool pretty, FlexString& out);
// Reads the text's members into the object; false (reported) when the text is not a JSON object.
bool ScriptObjectFromJson(const char* text, ManagedObject* object);

// The bindings, by managed name: ToJson(object, bool), FromJson(string, Type), FromJsonOverwrite(string, object).
ManagedObject* JsonToJsonBinding(ManagedObject* object, bool pretty);
ManagedObject* JsonFromJsonBinding(ManagedObject* text, ManagedObject* typeObject);
void JsonFromJsonOverwriteBinding(ManagedObject* text, ManagedObject* object);
// Registers the bindings with the runtime and the two program builders with the program registry.
void RegisterScriptJsonModule();
void UnregisterScriptJsonBuilders();
