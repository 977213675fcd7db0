// The camera bindings' work beyond one accessor call: the registry's cameras, the pixel rectangle,
// the texture-generation flags, the oblique projection and the 2D ray query.
#pragma once

#include <cstdint>

#include "foundation/math/matrix44.h"
#include "foundation/math/vector_math.h"
#include "render/lighting/cameras/camera.h"
#include "render/lighting/cameras/camera_services.h"
#include "render/pipeline/loop/command_buffer.h"
#include "render/pipeline/loop/command_buffer_event_table.h"

// The camera the registry renders now, null without a registry.
Camera* CurrentRegistryCamera();
// The cameras of both registry lists; 0 without a registry.
int32_t RegisteredCameraCount();
// Every buffer of the camera's event released.
void RemoveCameraEventBuffers(Camera& camera, int32_t event);
// The projection whose near plane is the camera-space clip plane: the corner of clip space opposite
// the plane, found through the inverse projection, scales the plane so that it passes through it,
// and the plane less the fourth row becomes the third.
Matrix44 ComputeObliqueProjection(const Matrix44& projection, const Float4& plane);
