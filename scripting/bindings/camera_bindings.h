// The camera bindings' work beyond one accessor call: the registry's cameras, the pixel rectangle,
// the texture-generation flags, the oblique projection, the ray queries, the stereo arrays, the
// frustum corners, the targets and the renders into cube maps.
#pragma once

#include <cstdint>

#include "foundation/math/matrix44.h"
#include "foundation/math/vector_math.h"
#include "render/lighting/cameras/camera.h"
#include "render/lighting/cameras/camera_services.h"
#include "render/pipeline/loop/command_buffer.h"
#include "render/pipeline/loop/command_buffer_event_table.h"
#include "scripting/bindings/script_surface_record.h"

struct ManagedObject;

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
// The aspect of a camera that derives it, taken again from its viewport and target.
void RefreshCameraPixelState(Camera& camera);
// A new float array of the 32 per-layer culling distances.
ManagedObject* NewLayerCullDistanceArray(const Camera& camera);
// A new array of the two eyes' view (or projection) matrices.
ManagedObject* NewStereoMatrixArray(Camera& camera, bool projection);
// The stereo display's current eye while the camera renders to it, else 2 (no eye).
int32_t CameraActiveEye(const Camera& camera);
// The four corners into the first four elements; an array of fewer raises the argument exception.
void ComputeCameraFrustumCorners(Camera& camera, const FloatRect& viewport, float distance, int32_t eye,
                                 ManagedObject* corners);
// One colour and one depth buffer as the camera's targets.
void SetCameraTargetBuffers(Camera& camera, const ScriptSurfaceRecord& color, const ScriptSurfaceRecord& depth);
// The faces of the mask into the target; a missing target reports and gives false.
bool RenderCameraToCube(Camera& camera, Object* target, int32_t faceMask);
// The registry's current camera with its matrices on the device, or none and no active target.
void MakeCameraCurrent(Camera* camera);
