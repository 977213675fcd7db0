// GameEngine.ReportLog: a script's report goes through ReportMessage with the flags of its kind; the
// context object is named only on the main thread, the one thread where the wrapper's native object
// may be read while the engine runs.
#include "scripting/bindings/script_log_bindings.h"

#include "foundation/reporting/report.h"
#include "foundation/system/platform_services.h"
#include "objects/core/object.h"
#include "scripting/exceptions/script_exception_info.h"
#include "scripting_bindings.gen.h"

namespace {

constexpr uint32_t kScriptReportError = 0x100;
constexpr uint32_t kScriptReportWarning = 0x200;
constexpr uint32_t kScriptReportLog = 0x400;
constexpr uint32_t kScriptReportException = 0x20000;
constexpr uint32_t kScriptReportAssert = 0x200000;
constexpr uint32_t kScriptReportFromManagedCode = 0x4000;

GlobalObjectId ContextIdOf(Object* context) {
  return context != nullptr && IsMainThread() ? context->GetObjectId() : 0;
}

}  // namespace

uint32_t ScriptReportFlagsForKind(int32_t kind) {
  uint32_t flags = kScriptReportAssert;
  switch (kind) {
    case 0: flags = kScriptReportError; break;
    case 2: flags = kScriptReportWarning; break;
    case 3: flags = kScriptReportLog; break;
    case 4: flags = kScriptReportException; break;
    default: break;
  }
  return flags | kScriptReportFromManagedCode;
}

void Body_ReportLog_LogFromScript(int32_t kind, const CoreString& message, Object* context) {
  ReportMessage(message.CStr(), 0, kScriptReportFileName, 0, static_cast<ReportFlags>(ScriptReportFlagsForKind(kind)),
                ContextIdOf(context), 0, 0);
}

void Body_ReportLog_LogException(ManagedObject* exception, Object* context) {
  if (exception == nullptr) return;
  LogScriptException(exception, ContextIdOf(context), nullptr);
}
