// GameEngine.UnsupportedOperation and UnsupportedQuery: what scripts may call but this platform
// cannot do. Every operation makes the same error report and changes nothing; the query is silent.
#include "foundation/reporting/report.h"
#include "scripting_bindings.gen.h"

namespace {
constexpr const char* kUnsupportedOperationMessage = "This operation is not supported on this platform";
void ReportUnsupportedOperation() { ENGINE_ERROR("%s", kUnsupportedOperationMessage); }
}  // namespace

void Body_UnsupportedOperation_WithText(const CoreString&) { ReportUnsupportedOperation(); }
void Body_UnsupportedOperation_Second() { ReportUnsupportedOperation(); }
void Body_UnsupportedOperation_Third() { ReportUnsupportedOperation(); }
int32_t Body_UnsupportedQuery_WithText(const CoreString&) { return 0; }
