// The first-frame scene drawn by a small plain-Vulkan program of our own: raw Vulkan calls through
// the system loader, our own SPIR-V (compiled from reference/shaders/ at build time), the scene's
// numbers of first_frame_scene_numbers.h, presenting to an X window of its own. Nothing of the
// engine takes part. The first-frame benchmark times it as the engine's Vulkan peer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "program/reference/first_frame_reference.h"

class VulkanReferenceRenderer {
 public:
  VulkanReferenceRenderer();
  ~VulkanReferenceRenderer();
  VulkanReferenceRenderer(const VulkanReferenceRenderer&) = delete;
  VulkanReferenceRenderer& operator=(const VulkanReferenceRenderer&) = delete;

  // display: an Xlib Display*, window: an X window of the scene's size. False, with the reason in
  // *error, when an instance, a device, the swap chain or the SPIR-V cannot be had.
  bool Open(const ReferenceScene& scene, void* display, unsigned long window, std::string* error);
  // One frame: acquired, the clears and the two cubes recorded, submitted, presented and waited for.
  bool DrawFrame();
  // The last frame's picture (rows from the top); false before a frame was drawn.
  bool ReadPicture(ReferencePicture* out, std::string* error);
  void Close();

 private:
  struct State;
  std::unique_ptr<State> state_;
};
