// X protocol errors as engine reports: a refused request or a window that has gone away is an error
// on the log, and the program goes on.
#pragma once

// Idempotent; every path that starts using the display calls it first.
void ReportDisplayErrors();
