#include "app/diagnostics/error_detail.h"

#include <signal.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "app/diagnostics/command_line_split.h"
#include "files/application_folders.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "foundation/system/command_line.h"

namespace {
CoreString* gErrorDetailText = nullptr;
const char* gCurrentMessage = nullptr;
bool gDialogsSuppressed = false;

void WriteToStandardError(const char* text, size_t length) {
  while (length > 0) {
    ssize_t written = write(STDERR_FILENO, text, length);
    if (written <= 0) return;
    text += written;
    length -= static_cast<size_t>(written);
  }
}
}  // namespace

void AppendErrorDetail(const char* format, ...) {
  char line[kErrorDetailLineCapacity];
  va_list arguments;
  va_start(arguments, format);
  int written = std::vsnprintf(line, sizeof line, format, arguments);
  va_end(arguments);
  if (written < 0) line[0] = '\0';
  LogFormatted("%s\n", line);
  if (gErrorDetailText == nullptr) {
    void* storage = ENGINE_ALLOCATE(sizeof(CoreString), kMemoryTagErrorDetail);
    if (storage == nullptr) return;  // the reason is in the log all the same
    gErrorDetailText = new (storage) CoreString();
  } else if (!gErrorDetailText->Empty()) {
    gErrorDetailText->Append("\r\n", 2);
  }
  gErrorDetailText->Append(line);
}

void ClearErrorDetail() {
  if (gErrorDetailText == nullptr) return;
  gErrorDetailText->~CoreString();
  ENGINE_FREE(gErrorDetailText, kMemoryTagErrorDetail);
  gErrorDetailText = nullptr;
}

CoreString GetErrorDetailText() { return gErrorDetailText != nullptr ? *gErrorDetailText : CoreString(); }

void ShowErrorMessage(const char* message) {
  if (gDialogsSuppressed) return;
  gCurrentMessage = message != nullptr ? message : "";
  LogFormatted("error: %s\n", gCurrentMessage);
  WriteToStandardError(gCurrentMessage, std::strlen(gCurrentMessage));
  WriteToStandardError("\n", 1);
  if (gErrorDetailText != nullptr && !gErrorDetailText->Empty()) {
    // One reason a line, without the carriage returns of the collected form.
    const char* text = gErrorDetailText->CStr();
    while (*text != '\0') {
      size_t length = std::strcspn(text, "\r\n");
      WriteToStandardError("  ", 2);
      WriteToStandardError(text, length);
      WriteToStandardError("\n", 1);
      text += length;
      text += std::strspn(text, "\r\n");
    }
  }
}

void FatalError(const char* message) {
  ShowErrorMessage(message);
  if (gDialogsSuppressed) LogFormatted("fatal error: %s\n", message != nullptr ? message : "");
  std::fflush(nullptr);
  _exit(1);
}

void SetErrorDialogsSuppressed(bool suppressed) { gDialogsSuppressed = suppressed; }
bool AreErrorDialogsSuppressed() { return gDialogsSuppressed; }

CoreString FormatSystemErrorText(int32_t code) {
  char buffer[256];
  // The GNU form returns the text, which may or may not be the buffer.
  const char* text = strerror_r(code, buffer, sizeof buffer);
  if (text == nullptr || text[0] == '\0' || std::strncmp(text, "Unknown error", 13) == 0) {
    char fallback[100];
    std::snprintf(fallback, sizeof fallback, "Unknown error %d.", code);
    return CoreString(fallback);
  }
  return CoreString(text);
}

void LogSystemError(const char* context, int32_t code, const char* suffix) {
  CoreString text = FormatSystemErrorText(code);
  size_t length = text.Size();
  const char* stop = std::strrchr(text.CStr(), '.');
  if (stop != nullptr) length = static_cast<size_t>(stop - text.CStr()) + 1;
  while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r')) --length;
  LogFormatted("%s%.*s%s\n", context != nullptr ? context : "", static_cast<int>(length), text.CStr(),
               suffix != nullptr ? suffix : "");
}

void BreakIntoDebuggerIfRequested(uint32_t flags) {
  bool requested = false;
  if ((flags & 1) != 0 && HasCommandLineOption(kBreakAtStartOption)) requested = true;
  if ((flags & 2) != 0) {
    CoreString path = GetTemporaryFolder();
    path.Append("/");
    path.Append(kBreakRequestFileName);
    requested = requested || access(path.CStr(), F_OK) == 0;
  }
  // Without a debugger the trap would end the program.
  if (requested && IsDebuggerAttached()) raise(SIGTRAP);
}
