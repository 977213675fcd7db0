// The part of the common managed types table that the class caches, the exception reports and the
// folder setting use: the script root class and three static helpers of the engine assembly. The
// table is rebuilt after every assembly load; until then, and for helpers the assembly lacks, its
// entries are empty and their users do without.
#pragma once

#include "foundation/text/core_string.h"
#include "objects/interfaces/script_runtime_interface.h"
#include "platform/script_runtime/script_runtime_entries.h"

struct CommonManagedTypes {
  ManagedClass* scriptRootClass;
  // (exception, out message, out stack trace)
  ManagedMethodRef exceptionTextMethod;
  // (folder path): the program's current folder, for managed code
  ManagedMethodRef folderSettingMethod;
  // (text, mode) -> text: mode 1 turns a managed stack trace into the form the engine reports
  ManagedMethodRef textProcessingMethod;
};

const CommonManagedTypes& GetCommonManagedTypes();
// Looks the entries up in the engine assembly (no reports: a missing helper is an empty entry).
void LoadCommonManagedTypes();
// Before the assemblies are unloaded.
void ClearCommonManagedTypes();

// The text-processing helper on text (mode 1), its result converted to UTF-8 into out; false (out
// unchanged) without a script manager or the helper, or when the helper threw (not reported).
bool ProcessTextInManagedCode(const char* text, CoreString& out);
