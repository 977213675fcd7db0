// The culling kit's work for each camera in the log: on the first and third frame and every 30th
// after, "visibility kit: <camera>: <n> of <m> static objects visible", n counted from the scene
// renderer set's visibility bytes of its static part, or "visibility kit: <camera>: not used" when
// the camera's last cull fell back to the planes.
#pragma once

#include <cstdint>

void LogVisibilityKit(uint64_t frame);
