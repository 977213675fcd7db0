// The classic quad builder on hand-made batches: corners, coordinates, normals and colours checked
// against values worked out by hand or by a plain loop here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/tests/memory/allocation_counter.h"
#include "graphics/device/geometry/dynamic_vertex_buffer.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/tests/support/recording_render_device.h"
#include "particles/classic/classic_quad_builder.h"

namespace {

// A camera at the origin whose world-to-camera matrix scales z by -1.
ClassicQuadBatch MakeBatch(int32_t mode, std::vector<ClassicParticle>& particles) {
  ClassicQuadBatch batch{};
  batch.particleToWorld.SetIdentity();
  batch.worldToCamera.SetIdentity();
  batch.worldToCamera.m[10] = -1.0f;
  batch.cameraRotation = Quat{0.0f, 0.0f, 0.0f, 1.0f};
  batch.sizeScale = 0.0f;
  batch.sizeBias = 1.0e9f;  // no screen limit
  batch.stretchLength = 2.0f;
  batch.renderMode = mode;
  batch.worldSimulation = 1;
  batch.particleCount = static_cast<int32_t>(particles.size());
  batch.particleCopy = particles.data();
  return batch;
}

ClassicParticle Particle(Float3 position, float size, float rotation = 0.0f) {
  ClassicParticle p{};
  p.position = position;
  p.size = size;
  p.rotation = rotation;
  p.lifeLeft = p.lifeTotal = 1.0f;
  p.color = Rgba8Color{10, 20, 30, 40};
  return p;
}

void ExpectNear(const Float3& a, const Float3& b, const char* what) {
  EXPECT_NEAR(a.x, b.x, 1e-5f) << what;
  EXPECT_NEAR(a.y, b.y, 1e-5f) << what;
  EXPECT_NEAR(a.z, b.z, 1e-5f) << what;
}

std::vector<ClassicQuadVertex> Build(const ClassicQuadBatch& batch, const FloatRect* tiles = nullptr,
                                     bool swap = false) {
  std::vector<ClassicQuadVertex> out(static_cast<size_t>(batch.particleCount) * 4);
  EXPECT_TRUE(BuildClassicQuads(out.data(), batch, batch.particleCopy, tiles, swap));
  return out;
}

TEST(ClassicQuadBuilder, BillboardCornersCoordinatesNormalsAndColours) {
  std::vector<ClassicParticle> particles{Particle({0.0f, 0.0f, -10.0f}, 2.0f)};
  const ClassicQuadBatch batch = MakeBatch(kClassicModeBillboard, particles);
  EXPECT_EQ(sizeof(ClassicQuadVertex), 36u);
  for (bool swap : {false, true}) {
    const std::vector<ClassicQuadVertex> v = Build(batch, nullptr, swap);
    const Float3 corners[4] = {{-1, 1, -10}, {1, 1, -10}, {1, -1, -10}, {-1, -1, -10}};
    const Float2 uv[4] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    for (int i = 0; i < 4; ++i) {
      ExpectNear(v[i].position, corners[i], "corner");
      EXPECT_EQ(v[i].uv.x, uv[i].x);
      EXPECT_EQ(v[i].uv.y, uv[i].y);
      ExpectNear(v[i].normal, Float3{0.0f, 0.0f, -1.0f}, "normal: the camera's z axis");
      EXPECT_EQ(v[i].color.r, swap ? 30 : 10);
      EXPECT_EQ(v[i].color.g, 20);
      EXPECT_EQ(v[i].color.b, swap ? 10 : 30);
      EXPECT_EQ(v[i].color.a, 40);
    }
  }
}

TEST(ClassicQuadBuilder, OneRotatedParticleLatchesTheRotatedFormulasForTheRest) {
  std::vector<ClassicParticle> particles{Particle({0, 0, -10}, 2.0f, 0.0f), Particle({0, 0, -10}, 2.0f, 0.5f),
                                         Particle({0, 0, -10}, 2.0f, 0.0f)};
  const std::vector<ClassicQuadVertex> v = Build(MakeBatch(kClassicModeBillboard, particles));
  ExpectNear(v[0].position, Float3{-1, 1, -10}, "unrotated first");
  // Rotated: r = (R cos - U sin) h, u = (U cos + R sin) h with h = 1; corner 0 = c - r + u.
  for (int q = 1; q < 3; ++q) {
    const float t = particles[static_cast<size_t>(q)].rotation;
    const Float3 r{std::cos(t), -std::sin(t), 0.0f};
    const Float3 u{std::sin(t), std::cos(t), 0.0f};
    const Float3 c{0, 0, -10};
    ExpectNear(v[static_cast<size_t>(4 * q)].position, c - r + u, "rotated corner 0");
    ExpectNear(v[static_cast<size_t>(4 * q + 2)].position, c + r - u, "rotated corner 2");
  }
  // Latched with rotation 0 the formulas give the unrotated square.
  ExpectNear(v[8].position, Float3{-1, 1, -10}, "latched, rotation 0");
}

TEST(ClassicQuadBuilder, AParticleAtRestStretchesIntoAVerticalLineOfItsSize) {
  std::vector<ClassicParticle> particles{Particle({3, 2, -10}, 2.0f)};
  const std::vector<ClassicQuadVertex> v = Build(MakeBatch(kClassicModeStretched, particles));
  ExpectNear(v[0].position, Float3{3, 3, -10}, "head up");
  ExpectNear(v[1].position, Float3{3, 3, -10}, "tail up");
  ExpectNear(v[2].position, Float3{3, 1, -10}, "tail down");
  ExpectNear(v[3].position, Float3{3, 1, -10}, "head down");
}

// Moving particles of a locally simulated emitter moved by (2, 0, 0), with a camera that moves too:
// each stretched quad runs from the head along d = rv (stretchLength · size / |rv| + stretchSpeed),
// rv the velocity less the camera's stretched motion, and is size wide across the screen-space
// direction. Five particles: a block of four and one more; one at rest among them.
TEST(ClassicQuadBuilder, MovingParticlesStretchAlongTheirScreenMotion) {
  std::vector<ClassicParticle> particles;
  const Float3 velocities[5] = {{1, 0, 0}, {0, 3, 0}, {0.5f, 0, 0}, {2, -1, 4}, {-1, 2, -0.5f}};
  for (int i = 0; i < 5; ++i) {
    particles.push_back(Particle({0.5f * i, -1.0f + i, -10.0f - i}, 0.5f + 0.25f * i));
    particles.back().velocity = velocities[i];
  }
  ClassicQuadBatch batch = MakeBatch(kClassicModeStretched, particles);
  batch.worldSimulation = 0;
  batch.particleToWorld.m[12] = 2.0f;
  batch.cameraVelocity = Float3{0.5f, 0, 0};
  batch.cameraStretch = 1.0f;  // the third particle moves with the camera: at rest on screen
  batch.stretchSpeed = 0.1f;
  const std::vector<ClassicQuadVertex> v = Build(batch);
  for (size_t i = 0; i < particles.size(); ++i) {
    const ClassicParticle& q = particles[i];
    const Float3 rv = q.velocity - Float3{0.5f, 0, 0};
    const float speed = std::sqrt(Dot(rv, rv));
    const Float3 d = speed > 1e-3f ? rv * (2.0f * q.size / speed + 0.1f) : Float3{0, 0, 0};
    // The camera flips z only, so the screen direction is d's x and y.
    float sx = d.x, sy = d.y;
    if (sx * sx + sy * sy < 1e-5f) sx = 1.0f, sy = 0.0f;
    const float across = 0.5f * q.size / std::sqrt(sx * sx + sy * sy);
    const Float3 offset{-sy * across, sx * across, 0.0f};
    const Float3 head = q.position + Float3{2, 0, 0};
    const Float3 tail = head + d;
    ExpectNear(v[4 * i].position, head + offset, "head +");
    ExpectNear(v[4 * i + 1].position, tail + offset, "tail +");
    ExpectNear(v[4 * i + 2].position, tail - offset, "tail -");
    ExpectNear(v[4 * i + 3].position, head - offset, "head -");
  }
}

// Mode 3: the quad trails behind the particle (d = -rv · 2 · size / |rv|) and is widened across the
// plane of the view ray and the motion: for a particle above the view axis moving along x, up.
TEST(ClassicQuadBuilder, AWideStretchedQuadTrailsBehindItsParticle) {
  std::vector<ClassicParticle> particles{Particle({0, 2, -10}, 1.0f)};
  particles[0].velocity = Float3{1, 0, 0};
  const std::vector<ClassicQuadVertex> v = Build(MakeBatch(kClassicModeStretchedWide, particles));
  ExpectNear(v[0].position, Float3{0, 2.5f, -10}, "head +");
  ExpectNear(v[1].position, Float3{-2, 2.5f, -10}, "tail +");
  ExpectNear(v[2].position, Float3{-2, 1.5f, -10}, "tail -");
  ExpectNear(v[3].position, Float3{0, 1.5f, -10}, "head -");
}

TEST(ClassicQuadBuilder, TilesAdvanceOverTheLife) {
  const FloatRect tiles[4] = {{0, 0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f, 0.5f}, {0, 0, 0.5f, 0.5f}, {0.5f, 0, 0.5f, 0.5f}};
  std::vector<ClassicParticle> particles(3, Particle({0, 0, -10}, 1.0f));
  particles[0].lifeLeft = 0.5f;     // half life: frame 4 mod 4
  particles[1].lifeLeft = 0.9999f;  // just born: frame 0
  particles[2].lifeLeft = 0.0001f;  // about to die: frame 7 mod 4
  ClassicQuadBatch batch = MakeBatch(kClassicModeBillboard, particles);
  batch.tileCount = 4;
  batch.frameTotal = 8;
  const std::vector<ClassicQuadVertex> v = Build(batch, tiles);
  const int expected[3] = {0, 0, 3};
  for (int q = 0; q < 3; ++q) {
    const FloatRect& t = tiles[expected[q]];
    EXPECT_EQ(v[static_cast<size_t>(4 * q)].uv.x, t.x) << q;
    EXPECT_EQ(v[static_cast<size_t>(4 * q)].uv.y, t.y + t.height) << q;
    EXPECT_EQ(v[static_cast<size_t>(4 * q + 2)].uv.x, t.x + t.width) << q;
    EXPECT_EQ(v[static_cast<size_t>(4 * q + 2)].uv.y, t.y) << q;
  }
}

TEST(ClassicQuadBuilder, SortedModeDrawsByAscendingKeyAndTakesTheKeysOffTheStackOnlyWhenLarge) {
  size_t blocks[2] = {};
  const int counts[2] = {200, 300};  // 1600 and 2400 bytes of keys
  for (int c = 0; c < 2; ++c) {
    std::vector<ClassicParticle> particles;
    for (int i = 0; i < counts[c]; ++i) {
      // Keys (the third column of V is (0, 0, -1)): -z, scattered.
      particles.push_back(Particle({0.0f, 0.0f, -static_cast<float>((i * 37) % counts[c])}, 1.0f));
    }
    const ClassicQuadBatch batch = MakeBatch(kClassicModeSortedBillboard, particles);
    std::vector<ClassicQuadVertex> v(particles.size() * 4);
    const size_t before = GetEngineAllocationCount();
    ASSERT_TRUE(BuildClassicQuads(v.data(), batch, particles.data(), nullptr, false));
    blocks[c] = GetEngineAllocationCount() - before;
    for (int q = 1; q < counts[c]; ++q) {
      const float previous = -v[static_cast<size_t>(4 * (q - 1))].position.z;
      const float key = -v[static_cast<size_t>(4 * q)].position.z;
      ASSERT_LE(previous, key) << q;
    }
  }
  EXPECT_EQ(blocks[0], 1u);  // the sorted copy
  EXPECT_EQ(blocks[1], 2u);  // and the keys
}

// Rotations in every quadrant, past a turn and of either sign, in blocks of four and a remainder:
// each corner of a rotated billboard and of a rotated flat quad, simulated in world or local space,
// against the plain formulas with the library's sine and cosine.
TEST(ClassicQuadBuilder, RotatedCornersFollowTheAngleInEveryQuadrant) {
  const float angles[] = {0.3f, -0.3f, 1.6f, -1.6f, 2.5f, -2.5f, 3.1f, 4.7f, -7.0f, 12.9f, 100.0f, -0.785f, 0.786f};
  std::vector<ClassicParticle> particles;
  for (float angle : angles) particles.push_back(Particle({1.0f, -2.0f, -10.0f}, 2.0f, angle));
  for (int32_t mode : {kClassicModeBillboard, kClassicModeFlat}) {
    for (uint8_t world : {1, 0}) {
      // A locally simulated emitter moved by (2, 0, 0) draws its particles that far along x.
      ClassicQuadBatch batch = MakeBatch(mode, particles);
      batch.worldSimulation = world;
      batch.particleToWorld.m[12] = 2.0f;
      const std::vector<ClassicQuadVertex> v = Build(batch);
      for (size_t i = 0; i < particles.size(); ++i) {
        const float cs = std::cos(angles[i]), sn = std::sin(angles[i]);
        // Billboard axes: the camera's right (x) and up (y); flat ones: particle space x and z.
        const Float3 r{1, 0, 0};
        const Float3 u = mode == kClassicModeBillboard ? Float3{0, 1, 0} : Float3{0, 0, 1};
        const Float3 a = mode == kClassicModeBillboard ? (r * cs - u * sn) : (r * cs + u * sn);
        const Float3 b = mode == kClassicModeBillboard ? (u * cs + r * sn) : (u * cs - r * sn);
        const Float3 c = particles[i].position + Float3{world ? 0.0f : 2.0f, 0.0f, 0.0f};
        ExpectNear(v[4 * i].position, c - a + b, "corner 0");
        ExpectNear(v[4 * i + 2].position, c + a - b, "corner 2");
      }
    }
  }
}

TEST(ClassicQuadBuilder, APerspectiveLimitKeepsAQuadToItsShareOfTheViewWidth) {
  // 60 degrees across a square view, far clip 100: the view is 2 d tan(30°) wide at depth d.
  const float farClip = 100.0f;
  const float farWidth = 2.0f * farClip * std::tan(0.5235988f);
  std::vector<ClassicParticle> particles{Particle({0, 0, -10}, 50.0f)};
  ClassicQuadBatch batch = MakeBatch(kClassicModeBillboard, particles);
  batch.worldToCamera.SetIdentity();  // looking down -z: depth -10 in front
  batch.sizeScale = -(farWidth * 0.5f) / farClip;
  batch.sizeBias = 0.0f;
  const std::vector<ClassicQuadVertex> v = Build(batch);
  const float widthAtTen = 2.0f * 10.0f * std::tan(0.5235988f);
  EXPECT_NEAR(v[1].position.x - v[0].position.x, 0.5f * widthAtTen, 1e-4f);
}

TEST(ClassicQuadBuilder, FlatAndUprightQuadsLieInTheirPlanes) {
  std::vector<ClassicParticle> particles{Particle({0, 0, -10}, 2.0f)};
  std::vector<ClassicQuadVertex> v = Build(MakeBatch(kClassicModeFlat, particles));
  // x and z axes of particle space: corners c - a + b with a = x, b = z.
  ExpectNear(v[0].position, Float3{-1, 0, -9}, "flat corner 0");
  ExpectNear(v[2].position, Float3{1, 0, -11}, "flat corner 2");
  // Upright: the camera looks along +z (its rotation is the identity), y up, A = y x z = x.
  v = Build(MakeBatch(kClassicModeUpright, particles));
  ExpectNear(v[0].position, Float3{-1, 1, -10}, "upright corner 0");
  ExpectNear(v[2].position, Float3{1, -1, -10}, "upright corner 2");
}

// The node's draw on the recording device: one chunk of 36-byte vertices drawn as quads (turned
// into triangles where the device has none), the identity object-to-world matrix, and the bytes the
// builder writes for the batch.
TEST(ClassicQuadBuilder, TheDrawCallbackDrawsTheBatchFromOneChunkOfQuads) {
  RecordingRenderDevice device;
  device.dynamicBufferKind = kDynamicBufferPerChunk;
  SetCurrentRenderDevice(&device);
  GetGraphicsCapabilities()->swapsColorBytes = 0;
  std::vector<ClassicParticle> particles{Particle({0, 0, -10}, 2.0f), Particle({1, 2, -5}, 1.0f)};
  ClassicQuadBatch batch = MakeBatch(kClassicModeBillboard, particles);
  RenderNode node{};
  node.customData = &batch;
  const uint32_t appliedPass[1] = {kClassicQuadChannels};
  ClassicQuadDrawCallback(&node, 0, appliedPass, 0);
  const std::vector<RecordedCall> worlds = device.Only(kRenderDeviceOperationSetWorldMatrixAndType);
  const std::vector<RecordedCall> draws = device.Only(kRenderDeviceOperationDrawBuffers);
  ASSERT_EQ(worlds.size(), 1u);
  ASSERT_EQ(draws.size(), 1u);
  ASSERT_FALSE(draws[0].streamBytes.empty());
  EXPECT_EQ(draws[0].streamStrides[0], 36);
  ASSERT_GE(draws[0].streamBytes[0].size(), 8 * sizeof(ClassicQuadVertex));
  const std::vector<ClassicQuadVertex> expected = Build(batch);
  EXPECT_EQ(std::memcmp(draws[0].streamBytes[0].data(), expected.data(), 8 * sizeof(ClassicQuadVertex)), 0);
  // Four vertices a quad: as two triangles each when the device draws no quads.
  if (!DynamicVertexBuffer::DeviceDrawsQuads()) {
    EXPECT_EQ(draws[0].ranges[0].indexCount, 12);
  }
  EXPECT_EQ(GetLastClassicDraw().particles, 2);
  EXPECT_EQ(GetLastClassicDraw().vertices, 8);
  SetCurrentRenderDevice(nullptr);
  device.DestroyDynamicVertexBuffer();
}

}  // namespace
