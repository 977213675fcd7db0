// What the binding tests' engine hooks keep between calls: a report counter that managed tests
// start and read, and that the native fixture ends.
#pragma once

#include <cstdint>

void StartTestReportCount();
int32_t CountTestReports(uint32_t flags);
// Ends the count; a test that never started one is left as it was.
void EndTestReportCount();
