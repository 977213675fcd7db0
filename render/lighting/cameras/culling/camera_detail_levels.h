// The detail levels a camera's cull and node extraction read: per detail-level manager id the level
// masks (as culling's group tables) and the mask and fade pairs extraction weighs nodes by, taken
// from each manager once per prepared view. Also the preset target that feeds the global manager.
#pragma once

#include <cstdint>

#include "render/pipeline/culling/culling_records.h"
#include "render/pipeline/nodes/render_node_extraction.h"

class Camera;

struct CameraDetailLevels {
  void* block;  // frame memory holding the tables and fade groups
  GroupVisibilityTable* tables;
  DetailFadeData fade;
};

// Asks every manager for the camera's levels and drops stale camera states. Without managers, or
// without memory (reported), tables stay null and no renderer of a group is kept.
void CaptureCameraDetailLevels(Camera& camera, CameraDetailLevels& levels);
void ReleaseCameraDetailLevels(CameraDetailLevels& levels);
// Removes the camera's state from every manager.
void DropCameraDetailLevels(Camera& camera);

// Creates the global manager and points the render presets at it; the reverse at shutdown.
bool StartDetailLevels();
void StopDetailLevels();
