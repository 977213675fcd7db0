// Small OpenGL checks shared by the tests on the real driver: the context's version, a clear, a
// read-back, and an object made in one context seen from another.
#pragma once

#include <cstdint>

struct GLVersionSeen {
  int32_t major, minor;
  bool core;
  const char* renderer;
};
GLVersionSeen ReadCurrentGLVersion();
// Makes the master context at the highest level and checks that it is current at 4.5 core.
void ExpectMasterContextAtNewestCoreVersion();
// Clears the current surface to the colour and reads the pixel at (x, y) as 0xRRGGBBAA.
uint32_t ClearAndReadPixel(float red, float green, float blue, float alpha, int32_t x, int32_t y);
uint32_t ReadPixel(int32_t x, int32_t y);
uint32_t MakeTexture();
bool IsTexture(uint32_t name);
