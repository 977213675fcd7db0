// The first-frame scene drawn by a small plain-GL program of our own: raw GL calls on an EGL
// context without a display (Mesa's software rasteriser), our own GLSL, and the scene's numbers
// written out again here (camera, light, ambient, cube, checker), so that nothing of the engine
// takes part in the picture the engine's is compared with. The picture tests compare with it and
// the first-frame benchmark times it as the engine's peer.
#pragma once

#include <cstdint>
#include <memory>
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
  // Added to the cubes' lit colour: the reflection-probe variant's term (its capture is one colour).
  float reflection[3] = {0.0f, 0.0f, 0.0f};
  // Added to the light of cube B's face turned towards cube A (its -x face): the GI variant's
  // realtime lightmap there.
  float cubeBFacingLight[3] = {0.0f, 0.0f, 0.0f};
  float cubeAHeight = 1.0f;  // cube A squashed along its own y axis to this height
  // When not empty, cube A wears this square RGBA image (point-sampled, repeated) in place of the
  // checker.
  std::vector<uint8_t> cubeAImage;
  int cubeAImageSize = 0;
  bool impostor = false;     // the impostor card behind the cubes, facing the camera
  bool particleQuad = false;
  bool localLights = false;  // the point and spot light of first_frame_scene::kLocalLights add to the cubes  // the particle variant's white camera-facing square, added over the scene
};

// The scene set up once (context, framebuffer, program, cube, checker) and drawn as often as asked.
// Each call makes the renderer's own context current on the calling thread and leaves it current:
// a caller that draws with another context makes its own current again afterwards.
class ReferenceRenderer {
 public:
  ReferenceRenderer();
  ~ReferenceRenderer();
  ReferenceRenderer(const ReferenceRenderer&) = delete;
  ReferenceRenderer& operator=(const ReferenceRenderer&) = delete;

  // False, with the reason in *error, when no GL context could be had or the GLSL did not build.
  bool Open(const ReferenceScene& scene, std::string* error);
  // One frame: the clears and the two cubes, finished (one pixel is read back). False before Open.
  bool DrawFrame();
  // The last frame's picture; false, with the reason in *error, on a GL error.
  bool ReadPicture(ReferencePicture* out, std::string* error);
  // Deletes the GL objects and the context (the destructor does too).
  void Close();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// One frame of the scene drawn and read back.
bool DrawReferencePicture(const ReferenceScene& scene, ReferencePicture* out, std::string* error);
