// The ring of frame fences and the two frame numbers the whole back-end decides by when the GPU is
// done with an object: the current frame (being recorded; objects used now are stamped with it) and
// the completed frame (every frame up to it has finished). After CreateFrameFences and after each
// AdvanceFrame, completed = current - N, so at most N frames are in flight. Used on the device
// thread only.
#pragma once

#include <cstdint>

#include "graphics/vulkan/vulkan_headers.h"

constexpr uint64_t kVulkanFrameFenceCount = 2;

// N fences, made signalled so that the first N waits return at once; current N, completed 0. False
// (and no fence kept) when a fence cannot be made or memory runs out.
bool CreateFrameFences(VkDevice device, uint64_t count);
// Destroys the fences (for a context that is given up before it is used).
void DestroyFrameFences(VkDevice device);
uint64_t GetCurrentFrame();
uint64_t GetCompletedFrame();
// The fence the submission that ends the current frame must signal (reset here).
VkFence BeginFrameFence(VkDevice device);
// Moves to the next frame and waits until the oldest frame in flight is done.
void AdvanceFrame(VkDevice device);
// Waits for the current frame's fence and marks everything submitted so far complete.
void WaitForAllFrames(VkDevice device);
