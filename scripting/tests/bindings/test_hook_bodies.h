// What the binding tests' engine hooks keep between calls: a report counter that managed tests
// start and read, and a manual clock with its timed-call scheduler; the native fixture ends both.
#pragma once

#include <cstdint>

void StartTestReportCount();
int32_t CountTestReports(uint32_t flags);
int32_t StepTestFrame(double seconds);
// Ends the count and removes the clock; what a test never started is left as it was.
void EndTestHooks();
