// Interim: reports and log lines go to standard error until the full reporting path lands.
#include "foundation/report.h"

#include <cstdio>

void ReportMessage(const char* message, int32_t, const char* file, int32_t line, uint32_t flags, int32_t, int32_t,
                   intptr_t) {
  std::fprintf(stderr, "%s (%s:%d, flags 0x%x)\n", message, file ? file : "", line, flags);
}

// Writes to standard output, while ReportMessage writes to standard error. The argument list is
// used up here, so a caller cannot read it again.
void LogFormattedV(int, const char* format, va_list arguments) {
  std::vfprintf(stdout, format, arguments);
  std::fflush(stdout);
}

void LogFormatted(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  LogFormattedV(5, format, arguments);
  va_end(arguments);
}

void ReportFormatted(uint32_t flags, const char* file, int32_t line, int32_t contextObjectId, const char* format,
                     ...) {
  char text[2048];
  va_list arguments;
  va_start(arguments, format);
  // Text longer than 2047 characters is cut; vsnprintf still writes the terminator.
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  ReportMessage(text, 0, file, line, flags, contextObjectId, 0, 0);
}
