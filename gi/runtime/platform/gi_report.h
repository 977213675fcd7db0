// The GI runtime's reports: it formats the text and hands it to the handlers the host registered for
// the severity; it writes no log of its own. Runtime warnings use severity 8, errors severity 16.
#pragma once

#include <cstdint>

constexpr uint32_t kGiSeverityDebug = 1;
constexpr uint32_t kGiSeverityInfo = 2;
constexpr uint32_t kGiSeverityPerformance = 4;
constexpr uint32_t kGiSeverityWarning = 8;
constexpr uint32_t kGiSeverityError = 16;
constexpr uint32_t kGiSeverityFatal = 32;
constexpr uint32_t kGiAllSeverities = 0x3F;
constexpr int kGiSeverityCount = 6;
constexpr int kGiMaxReportHandlers = 4;
constexpr int kGiReportBufferSize = 8192;

// (severity mask of the report, always 0, the text) -> whether the handler accepted it.
using GiReportHandler = bool (*)(uint32_t severity, uint32_t reserved, const char* text);

// Formats the text (cut to 8191 bytes) and calls the severity's handlers newest first; the AND of
// their results, true without handlers.
bool GiReport(uint32_t severity, const char* pattern, ...) __attribute__((format(printf, 2, 3)));
// Registers the handler for each severity in the low 8 bits of mask, as the newest; one already
// there moves to newest with a warning. False when some severity's list was full, or for null.
bool GiRegisterReportHandler(GiReportHandler handler, uint32_t mask);
// Removes the handler from each severity of the mask; true when it was found anywhere.
bool GiUnregisterReportHandler(GiReportHandler handler, uint32_t mask);
// The table entry of the first severity in mask; a mask of none warns and gives entry 0.
int GiSeverityIndex(uint32_t mask);

// While one lives, every report of its thread begins with "<context>: ", so that a check deep in a
// load names the object it refuses in the same one line. Scopes nest; the innermost names.
class GiReportContext {
 public:
  explicit GiReportContext(const char* context);
  ~GiReportContext();
  GiReportContext(const GiReportContext&) = delete;
  GiReportContext& operator=(const GiReportContext&) = delete;

 private:
  const char* previous_;
};
bool GiIsSeverityEnabled(uint32_t mask);
