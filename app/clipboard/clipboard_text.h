// Copying text to and pasting text from the system clipboard, for the script bindings of the user
// interface and of game code. Texts stay UTF-8 both ways. The clipboard connects to the display on
// first use; without a display a copy does nothing and a paste is empty. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/text/core_string.h"

// How long a paste waits for the selection owner to answer.
constexpr int32_t kClipboardPasteTimeoutMs = 1000;

// Offers the text (up to its first zero byte) on the clipboard.
void SetClipboardText(const CoreString& text);
// The clipboard's text; empty when it holds no text, its owner does not answer or the text is not
// valid UTF-8.
CoreString GetClipboardText();
// Answers other programs' requests for the copied text; the main loop calls it every round.
void ServeClipboardRequests();
// Drops the display connection (and with it the copied text).
void ShutdownClipboard();

// Pasted bytes into the engine's text: cut at the first zero byte (the clipboard's texts end there),
// and empty when what remains is not well-formed UTF-8.
CoreString ClipboardBytesToText(const char* bytes, size_t length);
