// The culling kit's work for each camera in the log: on the first and third frame and every 30th
// after, "visibility kit: <camera>: <n> of <m> static objects visible", n counted from the scene
// renderer set's visibility bytes of its static part, or "visibility kit: <camera>: not used" when
// the camera's last cull fell back to the planes. On the same frames, for every camera with a
// shadow-casting light, the casters of its last cull: "shadow casters: <camera>: '<light>' by the
// kit|planes: <k> casters: <renderers' entity names, sorted>".
#pragma once

#include <cstdint>

void LogVisibilityKit(uint64_t frame);
// Keeps each camera's last caster lists for the log (from the culling outputs as they are freed).
void InstallShadowCasterLog();
void UninstallShadowCasterLog();
