/*
 * Joins the engine's text type to one process-wide OS clipboard connection. Copy and paste both go
 * through Clipboard(), which connects on first use, and pasted bytes are checked by
 * ClipboardBytesToText before they become engine text.
 */
#include "app/clipboard/clipboard_text.h"

#include <cstring>
#include <string>

#include "foundation/reporting/report.h"
#include "foundation/text/utf8_conversion.h"
#include "platform/clipboard/os_clipboard.h"

namespace {

OsClipboard g_clipboard;
bool g_openTried = false;

// Connects once; a missing display is not retried on every copy and paste.
OsClipboard* Clipboard() {
  if (!g_openTried) {
    // Set before the attempt and kept when it fails, so a failed connection stays failed until
    // ShutdownClipboard clears the flag.
    g_openTried = true;
    g_clipboard.Open(nullptr);
  }
  return g_clipboard.IsOpen() ? &g_clipboard : nullptr;
}

}  // namespace

CoreString ClipboardBytesToText(const char* bytes, size_t length) {
  if (bytes == nullptr) return CoreString();
  const void* zero = std::memchr(bytes, 0, length);
  // Cutting comes before the size and UTF-8 checks, so bytes behind the zero cannot fail them: the
  // 7 bytes "abc", zero, "def" become "abc" with length 3.
  if (zero != nullptr) length = static_cast<size_t>(static_cast<const char*>(zero) - bytes);
  if (length > CoreString::kMaxSize) {
    ENGINE_WARNING("The clipboard's text is too long (%zu bytes); the paste is empty\n", length);
    return CoreString();
  }
  if (!IsWellFormedUtf8(reinterpret_cast<const uint8_t*>(bytes), length)) {
    ENGINE_WARNING("The clipboard's text is not valid UTF-8; the paste is empty\n");
    return CoreString();
  }
  return CoreString(bytes, length);
}

void SetClipboardText(const CoreString& text) {
  OsClipboard* clipboard = Clipboard();
  if (clipboard == nullptr) return;
  if (!clipboard->SetText(std::string_view(text.CStr(), std::strlen(text.CStr())))) {
    ENGINE_WARNING("The clipboard could not be taken; the copied text is not offered\n");
  }
}

CoreString GetClipboardText() {
  OsClipboard* clipboard = Clipboard();
  if (clipboard == nullptr) return CoreString();
  bool timedOut = false;
  const std::string bytes = clipboard->GetText(kClipboardPasteTimeoutMs, &timedOut);
  if (timedOut) {
    ENGINE_WARNING("The clipboard owner did not answer in %d ms; the paste is empty\n", kClipboardPasteTimeoutMs);
  }
  return ClipboardBytesToText(bytes.data(), bytes.size());
}

void ServeClipboardRequests() {
  // Tests the connection directly instead of calling Clipboard(), so the main loop's polling never
  // opens one.
  if (g_clipboard.IsOpen()) g_clipboard.ServeRequests();
}

void ShutdownClipboard() {
  g_clipboard.Close();
  // Lets the next copy or paste connect again.
  g_openTried = false;
}
