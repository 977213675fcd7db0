// The process's one connection to the X server. Opened on first use; without a display every
// caller gets null and takes its display-free path.
#pragma once

// The Xlib Display*, kept opaque so that engine code never includes the X headers.
void* GetOsDisplay();
// Closes the connection (after every window is gone).
void CloseOsDisplay();
