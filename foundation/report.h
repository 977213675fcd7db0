// The one reporting path of the engine: errors, warnings, asserts and log lines, selected by a flag
// word, with optional stack traces, listeners, log hooks and a report handler. LogFormatted writes
// printf-style lines straight to the log stream.
#pragma once

#include <cstdarg>
#include <cstdint>

// Report flag words in common use.
constexpr uint32_t kReportError = 0x1;
constexpr uint32_t kReportAssert = 0x2;
constexpr uint32_t kReportLog = 0x4;
constexpr uint32_t kReportWarning = 0x200;
constexpr uint32_t kReportDataError = 0x11;
constexpr uint32_t kReportMemoryError = 0x8011;
constexpr uint32_t kReportNoStackTrace = 0x40000;
constexpr uint32_t kReportManagedException = 0x20104;

void ReportMessage(const char* message, int32_t identifier, const char* file, int32_t line, uint32_t flags,
                   int32_t contextObjectId, int32_t relatedObjectId, intptr_t extra);

void LogFormatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogFormattedV(int level, const char* format, va_list arguments);

// Reports a formatted message with the source line (the usual way engine code reports).
void ReportFormatted(uint32_t flags, const char* file, int32_t line, int32_t contextObjectId, const char* format,
                     ...) __attribute__((format(printf, 5, 6)));
#define ENGINE_REPORT(flags, ...) ReportFormatted((flags), __FILE__, __LINE__, 0, __VA_ARGS__)
#define ENGINE_ERROR(...) ReportFormatted(kReportError, __FILE__, __LINE__, 0, __VA_ARGS__)
#define ENGINE_WARNING(...) ReportFormatted(kReportWarning, __FILE__, __LINE__, 0, __VA_ARGS__)
