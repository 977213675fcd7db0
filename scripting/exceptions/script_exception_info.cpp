/*
 * Turns a managed exception into one engine report. The extraction calls a managed helper that
 * fills in the message and raw stack trace, passes the trace through managed text processing, and
 * then scans the processed text for the script file and line to name. The scan reads the trace
 * frame by frame through a moving pointer, so its steps depend on each other. The logging function
 * runs the extraction first and reports whatever it left, including an empty record.
 */
#include "scripting/exceptions/script_exception_info.h"

#include <cstring>

#include "foundation/files/file_system.h"
#include "foundation/files/file_system_handler.h"
#include "foundation/reporting/report.h"
#include "foundation/text/path_text.h"
#include "objects/interfaces/global_slots.h"
#include "objects/interfaces/managed_method_call.h"
#include "scripting/classes/common_managed_types.h"
#include "scripting/script_runtime_api.h"

namespace {

// Where a frame's file starts in the runtime's stack traces.
constexpr char kLocationMarker[] = " in ";
// sizeof counts the closing zero, so the length is 5 - 1 = 4.
constexpr size_t kLocationMarkerLength = sizeof kLocationMarker - 1;

struct SourceLocation {
  CoreString file;
  int32_t line = -1;
};

// The next location from position on; false when there is none. position moves to the colon.
bool NextLocation(const char*& position, SourceLocation& location) {
  // Every pass that goes round again has first moved position forward to a colon, so the loop
  // ends.
  for (;;) {
    const char* marker = std::strstr(position, kLocationMarker);
    if (marker == nullptr) return false;
    const char* start = marker + kLocationMarkerLength;
    const char* lineEnd = std::strchr(start, '\n');
    // The last frame may have no newline; its line then ends at the end of the text.
    if (lineEnd == nullptr) lineEnd = start + std::strlen(start);
    // The colon search skips a drive letter's colon; it stays on the frame's own line.
    const char* from = lineEnd - start > 2 ? start + 2 : start;
    const char* colon = static_cast<const char*>(std::memchr(from, ':', static_cast<size_t>(lineEnd - from)));
    if (colon == nullptr) return false;
    position = colon;
    // A frame the runtime has no file for names none.
    if (*start == '<') continue;
    location.file.Assign(start, static_cast<size_t>(colon - start));
    // Works on the copy in location, so the stack trace itself keeps its backslashes.
    ConvertBackslashesToSlashes(location.file.Data());
    int32_t line = 0;
    // Stops at the first character that is not a digit: "12" goes 1, then 1 * 10 + 2 = 12. With no
    // digit after the colon the line is 0, not -1.
    for (const char* digit = colon + 1; *digit >= '0' && *digit <= '9'; ++digit) line = line * 10 + (*digit - '0');
    location.line = line;
    return true;
  }
}

// An empty name counts as not absolute, which lets such a frame be chosen.
bool IsAbsolute(const CoreString& file) { return file.Size() > 0 && file.CStr()[0] == '/'; }

// The match must end at a folder boundary: with folder "/game/data", "/game/data/A.cs" is under it
// but "/game/database/A.cs" is not. The test for an empty folder also keeps length - 1 from
// wrapping below.
bool IsUnder(const CoreString& file, const CoreString& folder) {
  size_t length = folder.Size();
  if (length == 0 || file.Size() < length || std::memcmp(file.CStr(), folder.CStr(), length) != 0) return false;
  return folder.CStr()[length - 1] == '/' || file.Size() == length || file.CStr()[length] == '/';
}

// The runtime's strings become engine texts and are released at once.
void CopyManagedString(ManagedObject* string, CoreString& out) {
  // A null string leaves out as it was, which for a fresh record means empty.
  if (string == nullptr) return;
  char* text = gScriptRuntimeApi.RuntimeStringToUtf8(string);
  if (text == nullptr) return;
  out.Assign(text);
  gScriptRuntimeApi.RuntimeFree(text);
}

}  // namespace

bool ChooseScriptSourceLocation(const char* stackTrace, const CoreString& currentFolder, CoreString& file,
                                int32_t& line) {
  // The outputs are reset before any return, so a caller may ignore the result and still read "no
  // location".
  file.Assign("");
  line = -1;
  if (stackTrace == nullptr) return false;
  const char* position = stackTrace;
  SourceLocation first;
  if (!NextLocation(position, first)) return false;
  SourceLocation chosen = first;
  // Only the first frame is tested against the folder. With folder "/game" and the frames
  // "/build/Engine.cs:5" and "Assets/Player.cs:12", the second one is chosen.
  if (!IsUnder(first.file, currentFolder) && IsAbsolute(first.file)) {
    SourceLocation later;
    while (NextLocation(position, later)) {
      if (!IsAbsolute(later.file)) {
        chosen = later;
        break;
      }
    }
  }
  file = chosen.file;
  line = chosen.line;
  return true;
}

void ExtractScriptExceptionInfo(ManagedObject* exception, ScriptExceptionInfo& info) {
  // Clears what a reused record held, so each early return below leaves a defined record.
  info = ScriptExceptionInfo{};
  const CommonManagedTypes* types = FindCommonManagedTypes();
  if (exception == nullptr || types == nullptr || !HasGlobalSlot(kSlotScriptManager)) return;
  const ManagedMethodRef& method = types->exceptionTextMethod;
  if (method.IsEmpty()) return;
  ManagedObject* message = nullptr;
  ManagedObject* stackTrace = nullptr;
  ManagedMethodCall call;
  call.Construct(method.method, method.IsInstance());
  // The helper's own failure comes back in second and is reported below by this function.
  call.logExceptions = 0;
  call.AddManagedObject(exception);
  // The helper writes its two results through these addresses during Invoke, so both locals must
  // outlive the call and the arguments must keep this order.
  call.AddPointerKind12(&message);
  call.AddPointerKind12(&stackTrace);
  ManagedObject* second = nullptr;
  call.Invoke(&second, 0);
  if (second != nullptr) {
    ManagedClass* klass = gScriptRuntimeApi.RuntimeObjectGetClass(second);
    ENGINE_ERROR("An exception of class %s was thrown while the text of a managed exception was read",
                 klass != nullptr ? gScriptRuntimeApi.RuntimeClassGetName(klass) : "?");
    return;
  }
  CopyManagedString(message, info.message);
  CopyManagedString(stackTrace, info.rawStackTrace);
  // Without a trace the message is still kept; only the processed trace, file and line stay at
  // their defaults.
  if (info.rawStackTrace.Size() == 0) return;
  ProcessTextInManagedCode(info.rawStackTrace.CStr(), info.stackTrace);
  if (GetFileSystem() != nullptr) {
    ChooseScriptSourceLocation(info.stackTrace.CStr(), GetCurrentFolderPath(), info.file, info.line);
  }
}

void LogScriptException(ManagedObject* exception, int32_t contextObjectId, const char* prefix) {
  ScriptExceptionInfo info;
  ExtractScriptExceptionInfo(exception, info);
  if (prefix != nullptr) {
    // Built in a separate string because Append can only add at the end, and done before the
    // record below takes its pointer to the message.
    CoreString prefixed(prefix);
    prefixed.Append(info.message);
    info.message = prefixed;
  }
  ReportRecord record{};
  // The record borrows the texts of info, so info must stay alive and unchanged until the report
  // call returns.
  record.message = info.message.CStr();
  record.stackTrace = info.stackTrace.CStr();
  record.logStackTrace = info.rawStackTrace.CStr();
  record.identifier = 0;
  record.file = info.file.CStr();
  record.line = info.line;
  record.flags = kReportManagedException;
  record.contextObjectId = contextObjectId;
  ReportMessageRecord(record);
}
