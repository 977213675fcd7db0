// Managed exceptions that come back from calls into managed code, turned into engine reports: the
// message, the stack trace, and the script file and line the stack trace names.
#pragma once

#include <cstdint>

#include "foundation/text/core_string.h"
#include "platform/script_runtime/script_runtime_entries.h"

struct ScriptExceptionInfo {
  CoreString message;
  CoreString stackTrace;     // as the managed text processing returns it
  CoreString rawStackTrace;  // as the exception gave it
  CoreString file;           // of the chosen frame, with forward slashes; empty when none
  int32_t line = -1;         // of the chosen frame; -1 when none
};

// Fills info from the exception through the engine assembly's helpers; without a script manager
// or the helpers the record stays empty. An exception thrown while the text is read is reported
// once (naming its class) and leaves the record as it is.
void ExtractScriptExceptionInfo(ManagedObject* exception, ScriptExceptionInfo& info);
// One report of the exception (flags kReportManagedException) with its texts, file and line, about
// the engine object contextObjectId (0 = none); prefix, when given, goes before the message. It
// reports even when nothing could be extracted.
void LogScriptException(ManagedObject* exception, int32_t contextObjectId, const char* prefix);

// The frame a report names, from a stack trace of the runtime's form "  at M () in /path/File.cs:12":
// the first frame when its file lies under currentFolder (a path-prefix test), is empty or is not
// absolute (no leading '/'); otherwise the first later frame that is empty or not absolute; the first
// frame when none is. False (file empty, line -1) when the text names no file. Frames the runtime
// marks as without a file ("<...>") name none.
bool ChooseScriptSourceLocation(const char* stackTrace, const CoreString& currentFolder, CoreString& file,
                                int32_t& line);
