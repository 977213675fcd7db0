// The process's one connection to the X server. Opened on first use; without a display every
// caller gets null and takes its display-free path.
#pragma once

// The Xlib Display*, kept opaque so that engine code never includes the X headers.
void* GetOsDisplay();
// The connection's file descriptor, for a blocking wait on it; -1 without a display.
int GetOsDisplayFileDescriptor();
// Closes the connection (after every window is gone).
void CloseOsDisplay();
