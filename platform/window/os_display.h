// The process's one connection to the X server. Opened on first use; without a display every
// caller gets null and takes its display-free path.
#pragma once

#include <cstdint>

// The Xlib Display*, kept opaque so that engine code never includes the X headers.
void* GetOsDisplay();
// The connection's file descriptor, for a blocking wait on it; -1 without a display.
int GetOsDisplayFileDescriptor();
// Closes the connection (after every window is gone).
void CloseOsDisplay();

// Where X protocol errors go. Xlib's own handler ends the program; ours hands the error's text to
// this sink (standard error while none is set) and carries on, so a window that has gone away or a
// refused request is reported, never fatal.
using OsDisplayErrorSink = void (*)(const char* text);
void SetOsDisplayErrorSink(OsDisplayErrorSink sink);

// The windows this process created on the connection. Requests that name a window (pointer queries,
// grabs, input selection) go only to these, never to an id the server did not give us.
void NoteOsWindowCreated(uintptr_t window);
void NoteOsWindowDestroyed(uintptr_t window);
bool IsOsWindowCreatedHere(uintptr_t window);
