// Scripts' screenshot requests in the program: the capture reads the main device's back buffer and
// measures the screen through the display manager, renders the display's cameras again for an
// enlarged shot, and runs in the end-of-frame slot after the frame's rendering, before it is
// presented; shutdown waits for the file being written.
#pragma once

#include <cstdint>

// The frame slot of the end-of-frame screenshot: after the frame's rendering and end-of-frame
// callbacks, before the present.
constexpr int32_t kScreenshotFrameSlot = 84;

// Makes the capture device current on the main thread, installs the environment and the frame hook.
void InstallScreenshotCapture();
// Removes the hook, waits for the writer and takes the device and environment away again.
void StopScreenshotCapture();
