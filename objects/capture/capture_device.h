// What screenshot capture needs of the render device: reading the back buffer (4 bytes a pixel)
// and the device's state flag that the frame pipeline turns off and on around the user-interface
// pass. The render device layer implements it; until a device is made current there is none.
#pragma once

#include <cstdint>

class CaptureRenderDevice {
 public:
  virtual ~CaptureRenderDevice() = default;
  // Reads (x, y, width, height) of the back buffer into pixels; false on failure.
  virtual bool ReadBackPixels(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t* pixels) = 0;
  virtual bool GetStateFlag() const = 0;
  virtual void SetStateFlag(bool value) = 0;
};

// The calling thread's current device; null when none.
CaptureRenderDevice* GetCurrentCaptureDevice();
void SetCurrentCaptureDevice(CaptureRenderDevice* device);
