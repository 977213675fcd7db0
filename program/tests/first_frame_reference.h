// The first-frame scene drawn by a small plain-GL program of the tests' own: raw GL calls on an EGL
// context without a display (Mesa's software rasteriser), our own GLSL, and the scene's numbers
// written out again here (camera, light, ambient, cube, checker), so that nothing of the engine
// takes part in the picture the engine's is compared with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ReferencePicture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;  // rows from the top, three bytes a pixel
};

struct ReferenceScene {
  int width = 320, height = 240;
  bool halfViewport = false;  // the camera draws the right half; the rest keeps the back camera's red
  bool cubeA = true, cubeB = true;
};

// False, with the reason in *error, when no GL context could be had or the GLSL did not build.
bool DrawReferencePicture(const ReferenceScene& scene, ReferencePicture* out, std::string* error);
