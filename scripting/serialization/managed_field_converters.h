// The commands one selected field becomes in a transfer program: a converter command for a value the
// script field commands transfer directly (chosen by element type code and by the well-known managed
// classes), an array command for an array or list, a counted run of commands for a nested
// serialisable class or an array of them, or nothing.
#pragma once

#include <cstdint>

#include "scripting/serialization/managed_field_selection.h"
#include "scripting/serialization/managed_transfer_programs.h"
#include "serialization/script/script_value_commands.h"

// The enumeration error's source line.
constexpr int32_t kEnumerationReportLine = 165;

// The per-field builder the walk calls for every selected field.
void AddFieldCommand(const ManagedFieldNode& node, TransferProgram& program);
void AddArrayFieldCommand(const ManagedFieldNode& node, TransferProgram& program);

// The value kind of a single value of the node's class and kind, or false; adds the kind's meta
// flags to the payload and tells whether the value can hold an engine object reference.
bool ChooseFieldValueKind(const ManagedFieldNode& node, ManagedClass* klass, int32_t kind, ScriptFieldContext& payload,
                          bool& holdsReference, ScriptValueKind* valueKind);
// The converter of a single value, and of the elements of an array (its inner command).
ScriptFieldCommandFunction ChooseFieldConverter(const ManagedFieldNode& node, ScriptFieldContext& payload,
                                                bool& holdsReference);
ScriptFieldCommandFunction ChooseElementConverter(const ManagedFieldNode& elementNode, ScriptFieldContext& payload,
                                                  bool& holdsReference);
// Whether the class may be transferred as nested data.
bool IsSerializableScriptClass(ManagedClass* klass);
