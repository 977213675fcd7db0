// The classic quads drawn through the OpenGL device on Mesa's software rasteriser (EGL's
// surfaceless platform, no display): 100 rotated billboards in front of a turned perspective camera
// cover exactly the pixels of a mask that the test rasterises itself from corners it computes from
// the camera's axes and its own view and projection arithmetic, except within one pixel of an edge.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "graphics/device/render_device_registry.h"
#include "graphics/gl/tests/gl_mesa_device_fixture.h"
#include "graphics/gl/tests/gl_test_frame.h"
#include "graphics/gl/tests/gl_test_targets.h"
#include "particles/classic/classic_quad_builder.h"
#include "graphics/device/geometry/vertex_layout_cache.h"
#include "objects/rendering/renderable.h"

namespace {

constexpr int32_t kTarget = 128;
constexpr int32_t kParticles = 100;

struct V3 {
  double x, y, z;
};
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(V3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double DotV(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The camera: at eye, turned by yaw about y and pitch about its own x; it looks along -back.
struct TestCamera {
  V3 eye{0.4, -0.3, 4.0};
  double yaw = 0.2, pitch = -0.1;
  double fovY = 1.0471975511965976, nearClip = 0.3, farClip = 100.0;
  V3 right, up, back;
  TestCamera() {
    right = {std::cos(yaw), 0.0, -std::sin(yaw)};
    const V3 flatBack{std::sin(yaw), 0.0, std::cos(yaw)};
    up = V3{0.0, 1.0, 0.0} * std::cos(pitch) - flatBack * std::sin(pitch);
    back = flatBack * std::cos(pitch) + V3{0.0, 1.0, 0.0} * std::sin(pitch);
  }
  // World to camera, column-major: rows right, up, back.
  Matrix44 View() const {
    Matrix44 m;
    m.SetIdentity();
    const V3 rows[3] = {right, up, back};
    for (int r = 0; r < 3; ++r) {
      m.m[r] = static_cast<float>(rows[r].x);
      m.m[4 + r] = static_cast<float>(rows[r].y);
      m.m[8 + r] = static_cast<float>(rows[r].z);
      m.m[12 + r] = static_cast<float>(-DotV(rows[r], eye));
    }
    return m;
  }
  Matrix44 Projection() const {
    Matrix44 m{};
    const double f = 1.0 / std::tan(fovY * 0.5);
    m.m[0] = static_cast<float>(f);
    m.m[5] = static_cast<float>(f);
    m.m[10] = static_cast<float>((farClip + nearClip) / (nearClip - farClip));
    m.m[11] = -1.0f;
    m.m[14] = static_cast<float>(2.0 * farClip * nearClip / (nearClip - farClip));
    return m;
  }
  // A world point in pixels of the target (origin at the bottom left, as the rows are read back).
  void ToPixels(V3 p, double& px, double& py) const {
    const V3 d = p - eye;
    const double x = DotV(d, right), y = DotV(d, up), z = DotV(d, back);
    const double f = 1.0 / std::tan(fovY * 0.5);
    const double w = -z;
    px = (f * x / w + 1.0) * 0.5 * kTarget;
    py = (f * y / w + 1.0) * 0.5 * kTarget;
  }
};

// Particles in front of the camera; one in five unrotated, the first among them.
std::vector<ClassicParticle> MakeParticles() {
  std::vector<ClassicParticle> particles;
  uint32_t state = 12345u;
  auto next = [&state]() {
    state = state * 1664525u + 1013904223u;
    return static_cast<float>(state >> 8) / 16777216.0f;
  };
  for (int32_t i = 0; i < kParticles; ++i) {
    ClassicParticle p{};
    p.position = Float3{next() * 5.0f - 2.5f, next() * 5.0f - 2.5f, next() * 4.0f - 3.0f};
    p.size = 0.15f + next() * 0.5f;
    p.rotation = i % 5 == 0 ? 0.0f : next() * 6.0f - 3.0f;
    p.lifeLeft = p.lifeTotal = 1.0f;
    p.color = Rgba8Color{255, 255, 255, 255};
    particles.push_back(p);
  }
  return particles;
}

struct Quad {
  double x[4], y[4];
};

// The quad's corners from the camera's own axes: a = (right cos − up sin) h, b = (up cos + right
// sin) h, corners c − a + b, c + a + b, c + a − b, c − a − b.
Quad ReferenceQuad(const TestCamera& camera, const ClassicParticle& p) {
  const double h = p.size * 0.5, cs = std::cos(static_cast<double>(p.rotation)),
               sn = std::sin(static_cast<double>(p.rotation));
  const V3 c{p.position.x, p.position.y, p.position.z};
  const V3 a = (camera.right * cs - camera.up * sn) * h;
  const V3 b = (camera.up * cs + camera.right * sn) * h;
  const V3 corners[4] = {c - a + b, c + a + b, c + a - b, c - a - b};
  Quad q;
  for (int i = 0; i < 4; ++i) camera.ToPixels(corners[i], q.x[i], q.y[i]);
  return q;
}

// Whether the point is inside the convex quad, and its distance to the nearest edge.
bool Inside(const Quad& q, double px, double py, double& edgeDistance) {
  int positive = 0, negative = 0;
  edgeDistance = 1e30;
  for (int i = 0; i < 4; ++i) {
    const int j = (i + 1) % 4;
    const double ex = q.x[j] - q.x[i], ey = q.y[j] - q.y[i];
    const double length = std::sqrt(ex * ex + ey * ey);
    const double cross = ex * (py - q.y[i]) - ey * (px - q.x[i]);
    (cross >= 0.0 ? positive : negative) += 1;
    // The distance to the segment.
    const double t = length > 0.0 ? std::fmax(0.0, std::fmin(1.0, ((px - q.x[i]) * ex + (py - q.y[i]) * ey) /
                                                                   (length * length)))
                                  : 0.0;
    const double dx = px - (q.x[i] + t * ex), dy = py - (q.y[i] + t * ey);
    edgeDistance = std::fmin(edgeDistance, std::sqrt(dx * dx + dy * dy));
  }
  return positive == 4 || negative == 4;
}

TEST_F(GLMesaDeviceTest, ClassicBillboardsCoverTheMaskOfTheirCornersFromTheCameraMatrices) {
  SetMainRenderDevice(device);
  SetCurrentRenderDevice(device);
  InstallVertexLayoutHooks();
  ResolvePredefinedVertexLayouts();
  const TestCamera camera;
  std::vector<ClassicParticle> particles = MakeParticles();

  ClassicQuadBatch batch{};
  batch.particleToWorld.SetIdentity();
  batch.worldToCamera = camera.View();
  batch.cameraRotation = Quat{0.0f, 0.0f, 0.0f, 1.0f};
  batch.sizeScale = 0.0f;
  batch.sizeBias = 1e30f;  // no screen-size limit
  batch.renderMode = kClassicModeBillboard;
  batch.worldSimulation = 1;
  batch.particleCount = kParticles;
  batch.particleCopy = particles.data();
  RenderNode node{};
  node.customData = &batch;
  const uint32_t appliedPass[1] = {kClassicQuadChannels};

  // The frame test's program: positions through the device's matrices, every fragment green.
  GLSLGpuProgram program(device, kGreenTriangleProgram, GLSLProgramDescription{});
  ASSERT_TRUE(program.IsValid());
  RenderSurface* target = BeginBlackTextureFrame(*device, NextTextureId(), kTarget);
  ASSERT_NE(target, nullptr);
  device->SetViewMatrix(camera.View());
  device->SetProjectionMatrix(camera.Projection());
  GpuProgramBindings* programs[6] = {&program};
  device->SetGpuPrograms(programs, nullptr, 0);
  ClassicQuadDrawCallback(&node, 0, appliedPass, 0);
  ASSERT_EQ(GetLastClassicDraw().particles, kParticles);

  std::vector<uint32_t> pixels(static_cast<size_t>(kTarget * kTarget));
  ASSERT_TRUE(device->ReadPixelsRGBA32(0, 0, kTarget, kTarget, pixels.data()));
  std::vector<Quad> quads;
  for (const ClassicParticle& p : particles) quads.push_back(ReferenceQuad(camera, p));
  int32_t covered = 0, compared = 0, wrong = 0;
  for (int32_t y = 0; y < kTarget; ++y) {
    for (int32_t x = 0; x < kTarget; ++x) {
      bool inMask = false, nearEdge = false;
      for (const Quad& q : quads) {
        double distance = 0.0;
        inMask = Inside(q, x + 0.5, y + 0.5, distance) || inMask;
        nearEdge = nearEdge || distance < 1.0;
      }
      if (nearEdge) continue;
      ++compared;
      covered += inMask ? 1 : 0;
      const bool drawn = pixels[static_cast<size_t>(y * kTarget + x)] == kGreen;
      if (drawn != inMask && wrong++ < 4) {
        ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << std::hex
                      << pixels[static_cast<size_t>(y * kTarget + x)] << (inMask ? ", inside" : ", outside")
                      << " the mask";
      }
    }
  }
  EXPECT_EQ(wrong, 0);
  // The picture is neither empty nor full: the mask decides real pixels both ways.
  EXPECT_GT(covered, compared / 20);
  EXPECT_LT(covered, compared * 19 / 20);
  EXPECT_TRUE(ENGINE_CHECK_GL_ERRORS(device->GetApi(), "classic quads"));

  EndTextureFrame(*device, target);
  SetVertexDeclarationLookup(nullptr);
  SetCurrentRenderDevice(nullptr);
  SetMainRenderDevice(nullptr);
}

}  // namespace
