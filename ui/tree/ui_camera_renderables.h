// The renderer's side of a UI root's camera drawing: each batch group becomes a one-frame list of
// draws over the root's own vertex and index buffers, in the vertex layout the batch upload wrote,
// joining the camera's temporary renderers. Main thread.
#pragma once

#include "ui/tree/ui_root_drawing.h"

// Adds the group's one-frame renderable (one draw per batch, each with its sheet) to its camera's
// list; false when the group has no buffers or no room is left (reported): a list that runs out of
// room part-way keeps the draws it already holds.
bool AddUiGroupToCamera(const UiGroupRenderable& group);
// Makes AddUiGroupToCamera the UI's renderable factory, or takes it away.
void InstallUiCameraRenderables();
void RemoveUiCameraRenderables();
