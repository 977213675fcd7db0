// The first-frame scene drawn by a small plain Direct3D 12 program of our own: raw Direct3D 12 and
// DXGI calls into the translation layer library (loaded by path), its own shader-model-4 programs
// assembled with the program writer, the scene's numbers of first_frame_scene_numbers.h,
// presenting to an X window of its own through a swap chain of the layer. Nothing of the engine
// takes part. The first-frame benchmark times it as the engine's Direct3D 12 peer.
//
// The layer takes the X display its swap chains present on from the window services a program
// lent it; the reference runs beside the program that did (in the same process), its window on
// the same X server.
#pragma once

#include <memory>
#include <string>

#include "program/reference/first_frame_reference.h"

class D3D12ReferenceRenderer {
 public:
  D3D12ReferenceRenderer();
  ~D3D12ReferenceRenderer();
  D3D12ReferenceRenderer(const D3D12ReferenceRenderer&) = delete;
  D3D12ReferenceRenderer& operator=(const D3D12ReferenceRenderer&) = delete;

  // layerPath: the layer library; window: an X window of the scene's size. False, with the reason
  // in *error, when the library, a device, the swap chain, the programs or the pipeline state
  // cannot be had.
  bool Open(const ReferenceScene& scene, const char* layerPath, unsigned long window, std::string* error);
  // One frame: the clears and the two cubes recorded, executed, presented and waited for.
  bool DrawFrame();
  // A frame drawn and its picture read back (rows from the top).
  bool ReadPicture(ReferencePicture* out, std::string* error);
  // Releases every object, the device last, and the library reference (the destructor does too).
  void Close();

 private:
  struct State;
  std::unique_ptr<State> state_;
};
