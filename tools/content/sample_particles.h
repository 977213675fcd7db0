// The sample particle system "Sparks": an entity turned -90 degrees about x (its +z up) whose particle effect component loops a 5-second cycle of 20 particles a second from a narrow
// upward cone, drawn by its particle renderer as soft additive dots.
#pragma once

#include <cstdint>

#include "tools/content/scene_records.h"

class ObjectFileWriter;

// Where "Sparks" stands: at the origin between the first-frame cubes, which the first-frame camera
// looks at; in the batch scene 5 units in front of its camera (at (0, 1, 10), looking along +z), so
// that the camera's cull sees it and its geometry is built every frame.
constexpr Vector3Record kFirstFrameSparksPosition{0.0f, 0.0f, 0.0f};
constexpr Vector3Record kBatchSparksPosition{0.0f, 0.0f, 15.0f};

// Adds the entity at position, its transform, the component and its renderer with its material,
// shader and texture, with local ids firstId to firstId + 6.
void AddSampleSparks(ObjectFileWriter& writer, int64_t firstId, const Vector3Record& position, bool bigEndian);

// The first-frame scene's single particle "Quad": a burst of one at time 0 that stays where it is
// born for 100 s, size 0.5, white, no spawn shape, drawn camera-facing by an additive white material
// with a screen-size limit of 10; the same ids as the sparks.
constexpr Vector3Record kSampleParticleQuadPosition{0.0f, 1.0f, 0.0f};
constexpr float kSampleParticleQuadSize = 0.5f;
void AddSampleParticleQuad(ObjectFileWriter& writer, int64_t firstId, bool bigEndian);

// The module sample "Fountain" (--particle-modules, batch and first-frame scenes): a looping upward
// cone of 20 drops a second living 2 s, pulled down by its velocity by age, shrinking by age and by
// speed, on a 1x1 sprite sheet, with trails and an empty trigger, bouncing on the plane of
// "Fountain Ground" (kSampleFountainGroundHeight below it), firing the child system "Splash" (a
// burst of three) at every hit, and answering the wind: the spherical zone "Fountain Wind"
// (kSampleFountainWindOffset from the fountain, radius kSampleFountainWindRadius, a pulsing
// strength kSampleFountainWindStrength) blows the drops away from its centre, towards +x. Local
// ids firstId to firstId + 18.
constexpr Vector3Record kBatchFountainPosition{-3.0f, 0.0f, 15.0f};
// In the first-frame scene right of cube B, in the camera's view.
constexpr Vector3Record kFirstFrameFountainPosition{2.6f, 0.0f, 0.5f};
constexpr float kSampleFountainGroundHeight = -0.5f;
constexpr Vector3Record kSampleFountainWindOffset{-1.5f, 0.5f, 0.0f};
constexpr float kSampleFountainWindRadius = 3.0f;
constexpr float kSampleFountainWindStrength = 6.0f;
void AddSampleFountain(ObjectFileWriter& writer, int64_t firstId, const Vector3Record& position, bool bigEndian);
