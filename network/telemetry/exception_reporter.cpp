/*
 * Collects logged exceptions in a table keyed by message and stack hashes, and posts them as JSON.
 * Static entry functions on the engine's event lists lead into the object: log calls go to
 * OnLogMessage, quit requests to Flush. A first sighting is sent at once, while repeats raise a
 * count that waits for Flush. Passing a limit leads to Disable, which unsubscribes and sends what
 * is left. The lock guards the table, and because Disable may run inside OnLogMessage, it has to
 * be re-entrant.
 */
#include "network/telemetry/exception_reporter.h"

#include <algorithm>

#include "app/services/system_values.h"
#include "foundation/hashes/spooky_hash.h"
#include "foundation/reporting/report.h"
#include "foundation/text/flex_string.h"
#include "foundation/text/string_utilities.h"
#include "network/web/web_request.h"
#include "network/web/web_request_handlers.h"
#include "network/web/web_request_transfer.h"
#include "objects/interfaces/engine_event_lists.h"
#include "serialization/json/json_writer.h"

// Matched by index with the descriptions array in ExceptionReportToJson; both must change
// together.
const char* const kExceptionDescriptionMembers[4] = {"appVersion", "os", "processor", "graphics"};

namespace {

int32_t FlushEntry(void* self) { return static_cast<int32_t>(static_cast<ExceptionReporter*>(self)->Flush()); }

void LogEntry(void* self, const CoreString* message, const CoreString* stackTrace, int32_t severity, uint8_t) {
  static_cast<ExceptionReporter*>(self)->OnLogMessage(message, stackTrace, severity);
}

int32_t ResubscribeEntry(void* self) {
  static_cast<ExceptionReporter*>(self)->Resubscribe();
  return 0;
}

uint64_t FirstHalf(const char* bytes, size_t length, size_t limit) {
  uint64_t first = 0, second = 0;
  SpookyHash128(bytes, std::min(length, limit), &first, &second);
  return first;
}

CoreString Cut(const CoreString& text, size_t limit) {
  return text.Size() <= limit ? text : CoreString(text.CStr(), limit);
}

}  // namespace

// Bytes past the limits do not count: two messages that differ only after byte 255, with equal
// stacks, share a key and are treated as repeats.
ExceptionKey MakeExceptionKey(const char* message, size_t messageLength, const char* stack, size_t stackLength) {
  return ExceptionKey{FirstHalf(message, messageLength, kExceptionMessageHashBytes),
                      FirstHalf(stack, stackLength, kExceptionStackHashBytes)};
}

CoreString ExceptionReportToJson(const ExceptionReport& report) {
  JsonWriter writer(0);
  writer.WriteString(&report.projectText, kExceptionProjectMember);
  writer.WriteString(&report.message, kExceptionMessageMember);
  writer.WriteString(&report.stackTrace, kExceptionStackMember);
  const CoreString* descriptions[4] = {&report.applicationVersion, &report.operatingSystem, &report.processor,
                                       &report.graphicsDevice};
  for (int i = 0; i < 4; ++i) writer.WriteString(descriptions[i], kExceptionDescriptionMembers[i]);
  writer.WriteUInt32(&report.count, kExceptionCountMember);
  FlexString text;
  // When the writer cannot produce its text, the result is an empty string.
  if (!writer.ToText(text, false)) return CoreString();
  return CoreString(text.CStr(), text.Size());
}

ExceptionReporter::ExceptionReporter(const char* baseAddress, const char* project)
    : reportUrl(FormatString(kExceptionReportAddressPattern, baseAddress, project)),
      projectText(project),
      applicationVersion_(QueryVersionText()),
      operatingSystem_(QueryOperatingSystemText()),
      processor_(QueryProcessorText()),
      graphicsDevice_(QueryGraphicsDeviceName()) {
  // Comes after the members are set, because a log call on another thread can arrive as soon as
  // the entry is listed, and MakeReport reads those texts.
  Subscribe();
}

ExceptionReporter::~ExceptionReporter() {
  // A reporter that has switched itself off has already unsubscribed and flushed, so nothing
  // remains to be done.
  if (enabled != 0) Disable();
}

void ExceptionReporter::Subscribe() {
  GetEngineEventList(kEventListQuitRequested).Add(nullptr, ToCallbackFunction(&FlushEntry), this);
  GetEngineEventList(kEventListSubscriptionOnlyB).Add(nullptr, ToCallbackFunction(&FlushEntry), this);
  GetEngineEventList(kEventListReport).Add(nullptr, ToCallbackFunction(&LogEntry), this);
  GetEngineEventList(kEventListScriptManager).Add(nullptr, ToCallbackFunction(&ResubscribeEntry), this);
}

// Must mirror Subscribe, since a leftover entry would call into a deleted object. Removing
// ResubscribeEntry as well keeps a disabled reporter from being put back on the log list.
void ExceptionReporter::Unsubscribe() {
  GetEngineEventList(kEventListQuitRequested).Remove(&FlushEntry);
  GetEngineEventList(kEventListSubscriptionOnlyB).Remove(&FlushEntry);
  GetEngineEventList(kEventListReport).Remove(&LogEntry);
  GetEngineEventList(kEventListScriptManager).Remove(&ResubscribeEntry);
}

void ExceptionReporter::Resubscribe() {
  // Once only: a second entry would count every exception twice.
  CallbackList& list = GetEngineEventList(kEventListReport);
  if (!ContainsCallback(list, &LogEntry)) list.Add(nullptr, ToCallbackFunction(&LogEntry), this);
}

ExceptionReport ExceptionReporter::MakeReport(const CoreString& message, const CoreString& stackTrace) const {
  ExceptionReport report;
  report.projectText = projectText;
  report.message = Cut(message, kExceptionMessageBytes);
  report.stackTrace = Cut(stackTrace, kExceptionStackBytes);
  report.applicationVersion = applicationVersion_;
  report.operatingSystem = operatingSystem_;
  report.processor = processor_;
  report.graphicsDevice = graphicsDevice_;
  return report;
}

void ExceptionReporter::OnLogMessage(const CoreString* message, const CoreString* stackTrace, int32_t severity) {
  // Other severities leave before the lock is taken, so ordinary logging does not wait for a
  // report being posted.
  if (severity != kExceptionSeverity || message == nullptr || stackTrace == nullptr) return;
  MutexLock hold(lock);
  // Checked under the lock: a thread that waited while another one disabled the reporter must not
  // add to the emptied table.
  if (enabled == 0 || userEnabled == 0) return;
  const ExceptionKey key = MakeExceptionKey(message->CStr(), message->Size(), stackTrace->CStr(), stackTrace->Size());
  auto found = seen.find(key);
  if (found == seen.end()) {
    ExceptionReport report = MakeReport(*message, *stackTrace);
    report.count = 1;
    // The stored count holds what has not been posted yet. Of three equal exceptions, the first
    // goes out with count 1 and is stored as 0; the other two raise it to 2, and the next Flush
    // posts that 2.
    if (Send(report)) report.count = 0;
    seen.emplace(key, std::move(report));
    // The 101st distinct exception is itself posted before the reporter switches off.
    if (seen.size() > kMaximumDistinctExceptions) Disable();
    return;
  }
  found->second.count += 1;
  // Disable empties the table through Flush, so found must not be used after this line.
  if (found->second.count > kMaximumExceptionRepeats || seen.size() > kMaximumDistinctExceptions) Disable();
}

void ExceptionReporter::Disable() {
  if (enabled == 0) return;
  // Cleared before the flush, so a log call made while the last reports go out returns early, and
  // a second Disable does nothing.
  enabled = 0;
  Unsubscribe();
  Flush();
}

uint32_t ExceptionReporter::Flush() {
  MutexLock hold(lock);
  uint32_t sent = 0;
  for (const auto& [key, report] : seen) {
    // A count of 0 means the single sighting was already posted, so the report is skipped.
    if (report.count != 0 && Send(report)) ++sent;
  }
  // Both limits start over with the empty table, and an exception logged later is posted again as
  // a first sighting.
  seen.clear();
  return sent;
}

size_t ExceptionReporter::GetSeenCount() {
  MutexLock hold(lock);
  return seen.size();
}

bool ExceptionReporter::Send(const ExceptionReport& report) {
  const CoreString text = ExceptionReportToJson(report);
  RawUploadHandler* upload = RawUploadHandler::Create(text.CStr(), text.Size());
  if (upload == nullptr) return true;
  upload->SetContentType(kExceptionReportMediaType);
  WebRequest* request = WebRequest::Create();
  if (request != nullptr && request->GetState() == kWebRequestStateCreated) {
    request->SetUrl(reportUrl.CStr());
    request->SetMethod(kWebMethodPost);
    // With its length known the body goes out whole, which every server reads.
    request->SetChunkedTransfer(false);
    request->SetRequestHeader("Content-Type", kExceptionReportMediaType);
    request->SetUploadHandler(upload);
    request->Send();
  }
  // The request holds the handler and its transfer holds the request; the answer is not read.
  upload->Release();
  if (request != nullptr) request->Release();
  return true;
}
