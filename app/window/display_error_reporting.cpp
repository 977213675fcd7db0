/*
 * Passes display errors to the report system as error reports, through a sink that
 * ReportDisplayErrors installs.
 */
#include "app/window/display_error_reporting.h"

#include "foundation/reporting/report.h"
#include "platform/window/os_display.h"

namespace {
void ReportDisplayError(const char* text) {
  ReportMessage(text, 0, __FILE__, __LINE__, kReportError, 0, 0, 0);
}
}  // namespace

void ReportDisplayErrors() { SetOsDisplayErrorSink(&ReportDisplayError); }
