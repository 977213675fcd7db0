// The named constants of cameras that their settings leave open. Presets, probes and decals clip
// with the same near and range limits, so they take them from here too.
#pragma once

// Vertical field of view of a new perspective camera, in degrees.
constexpr float kDefaultFieldOfView = 60.0f;
// Near and far clip distances of a new camera; their ratio keeps a 24-bit depth buffer usable.
constexpr float kDefaultNearClip = 0.3f;
constexpr float kDefaultFarClip = 1000.0f;
// Half the view height of a new orthographic camera, in world units.
constexpr float kDefaultOrthographicSize = 5.0f;
// The clear colour of a new camera (alpha is 0): a dark blue that shows an empty scene as such.
constexpr float kDefaultBackgroundRed = 0.2f;
constexpr float kDefaultBackgroundGreen = 0.3f;
constexpr float kDefaultBackgroundBlue = 0.45f;
// Eye separation (a typical distance between the pupils, in metres) and the distance the eyes
// converge at.
constexpr float kDefaultStereoSeparation = 0.064f;
constexpr float kDefaultStereoConvergence = 10.0f;
// The smallest near clip of a perspective camera: below it the projection loses all depth
// precision (an orthographic camera may clip at 0 or behind itself).
constexpr float kMinNearClip = 0.01f;
// The smallest distance between the near and far clip planes of any camera.
constexpr float kMinClipRange = 0.01f;
// Side-by-side packed stereo halves each eye's width, so the aspect of a camera with packing mode 1
// is halved; the same value is added before eye viewports are truncated to pixels, which rounds them.
constexpr float kPackedStereoAspectFactor = 0.5f;
// The smallest normalised viewport extent, field of view (degrees) and orthographic size a camera
// renders with.
constexpr float kMinViewportExtent = 0.00001f;
constexpr float kMinProjectionExtent = 0.00001f;
// How far beyond the near clip plane the second point of a perspective ray is unprojected.
constexpr float kRayProbeDistance = 1.0f;
