// The billboard kernels' corners: decoded vertices of the writer for the cases that pin each rule
// down, and every kernel against a plain double-precision reading of its formulas over random
// particles, cameras and systems.
#include <gtest/gtest.h>

#include <emmintrin.h>

#include <cmath>
#include <random>
#include <vector>

#include "foundation/math/matrix33.h"
#include "particles/particle_constants.h"
#include "particles/rendering/billboard_kernels.h"
#include "particles/tests/rendering/particle_test_particles.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Corner {
  float x, y, z;
};

// One particle at (1, 2, 3) of sizes (2, 2) under identity camera and system matrices, mask 27.
struct OneParticle {
  // The members build in declaration order, and the constructor body then overwrites the filled
  // buffer and the plain state. Tests change the public members between calls to Write, so each
  // call draws the state as it stands at that moment.
  ParticleBuffer buffer;
  TestParticleScratch scratch{1};
  ParticleRenderState state = PlainState(kDefaultVertexChannels);
  ParticleModule* modules[9] = {};
  OneParticle() {
    FillTestParticles(buffer, 1);
    // The kernels work on lanes of four, so the whole first block gets the same values although
    // only one particle is drawn. Tests that change a rotation, velocity or age fill all four
    // entries for the same reason.
    for (int32_t i = 0; i < 4; ++i) {
      buffer.positionX[i] = 1.0f;
      buffer.positionY[i] = 2.0f;
      buffer.positionZ[i] = 3.0f;
    }
    // Size 2 gives half sizes of 1, so an unrotated quad around (1, 2, 3) spans x 0 to 2 and y 1
    // to 3.
    for (float& s : scratch.sizesX) s = 2.0f;
    for (float& s : scratch.sizesY) s = 2.0f;
    state.viewToWorld.SetIdentity();
    state.worldToView.SetIdentity();
    state.localToView.SetIdentity();
    state.systemRotation.SetIdentity();
    state.systemScale = {1.0f, 1.0f, 1.0f};
  }
  std::vector<uint8_t> Write() { return WriteTestBillboards(state, modules, buffer, scratch.view, 16); }
  // Reads three consecutive floats of vertex v, starting byte bytes into it: 0 is the position, 12
  // the normal, 36 the size channel where the layout has one. The stride comes from the current
  // settings, so bytes must be decoded before the layout is changed.
  Corner At(const std::vector<uint8_t>& bytes, int32_t v, uint32_t byte = 0) const {
    const uint32_t stride = state.settings.vertexStride;
    return {VertexFloat(bytes, stride, v, byte), VertexFloat(bytes, stride, v, byte + 4),
            VertexFloat(bytes, stride, v, byte + 8)};
  }
};

// The tolerance is absolute and applies to each component; a tolerance of 0 demands equality.
void ExpectNear(const Corner& a, const Corner& b, float tolerance, const char* what) {
  EXPECT_NEAR(a.x, b.x, tolerance) << what;
  EXPECT_NEAR(a.y, b.y, tolerance) << what;
  EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

TEST(BillboardFacingKernels, CornersNormalsAndTexCoordsOfTheCameraAlignedQuad) {
  OneParticle p;
  p.state.normalBend = 0.5f;
  const std::vector<uint8_t> bytes = p.Write();
  // The corner order is left top, right top, right bottom, left bottom. Corner 0 is (1 - 1, 2 + 1,
  // 3) = (0, 3, 3). The texture coordinates and corner directions below follow the same order.
  const Corner corners[4] = {{0, 3, 3}, {2, 3, 3}, {2, 1, 3}, {0, 1, 3}};
  const float u[4] = {0, 1, 1, 0}, v[4] = {1, 1, 0, 0};
  // The diagonal directions have unit length, so the expected normal of corner 0 is about (-0.354,
  // 0.354, -1). It is compared as it stands, not normalised.
  const float r = static_cast<float>(std::sqrt(0.5));
  const Corner d[4] = {{-r, r, 0}, {r, r, 0}, {r, -r, 0}, {-r, -r, 0}};
  for (int32_t k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    ExpectNear(p.At(bytes, k), corners[k], 1e-5f, "corner");
    // baseNormal (0, 0, -1) bent by half the corner direction.
    ExpectNear(p.At(bytes, k, 12), Corner{0.5f * d[k].x, 0.5f * d[k].y, -1.0f}, 1e-4f, "normal");
    // Texture coordinates are exactly 0 or 1 here, so they are compared without a tolerance.
    EXPECT_EQ(VertexFloat(bytes, 36, k, 28), u[k]);
    EXPECT_EQ(VertexFloat(bytes, 36, k, 32), v[k]);
  }
  // An alignment outside 0..3 draws as the camera-aligned quad.
  p.state.settings.alignment = 5;
  // Comparing the whole byte vectors covers each channel of the vertices, not just the ones
  // decoded above.
  EXPECT_EQ(p.Write(), bytes);
}

TEST(BillboardFacingKernels, RollScaleAndPivot) {
  {
    // A roll of a quarter turn: W0 = -B1, W1 = B0.
    OneParticle p;
    for (int32_t i = 0; i < 4; ++i) p.buffer.rotationZ[i] = static_cast<float>(kPi / 2);
    const std::vector<uint8_t> bytes = p.Write();
    ExpectNear(p.At(bytes, 0), Corner{2, 3, 3}, 1e-5f, "corner 0: -W0 + W1 = B1 + B0");
    ExpectNear(p.At(bytes, 1), Corner{2, 1, 3}, 1e-5f, "corner 1: W0 + W1 = -B1 + B0");
  }
  {
    // AlignWorld with scale (1, 2, 3): the up axis is (0, 3, 0), the right axis (1, 0, 0).
    OneParticle p;
    // World alignment takes its axes from the identity matrix. If the mirrored camera axis set
    // below were used instead, corner 0 would land at x = 1 + 1 = 2 rather than 0.
    p.state.settings.alignment = 1;
    p.state.viewToWorld.SetIdentity();
    p.state.viewToWorld.Get(0, 0) = -1.0f;  // ignored by the world alignment
    p.state.systemScale = {1.0f, 2.0f, 3.0f};
    const std::vector<uint8_t> bytes = p.Write();
    ExpectNear(p.At(bytes, 0), Corner{1 - 1, 2 + 3, 3}, 1e-5f, "corner 0");
    ExpectNear(p.At(bytes, 2), Corner{1 + 1, 2 - 3, 3}, 1e-5f, "corner 2");
  }
  {
    // Pivot (1, 0, 0): the quad moves by size X (2) along W0, corners still 2 hX apart.
    OneParticle p;
    // The pivot is measured in full sizes, not half sizes: corner 0 goes to x = 1 - 1 + 2 = 2 and
    // corner 2 to x = 1 + 1 + 2 = 4.
    p.state.settings.pivot = {1.0f, 0.0f, 0.0f};
    const std::vector<uint8_t> bytes = p.Write();
    ExpectNear(p.At(bytes, 0), Corner{2, 3, 3}, 1e-5f, "corner 0");
    ExpectNear(p.At(bytes, 2), Corner{4, 1, 3}, 1e-5f, "corner 2");
  }
  {
    // Toward the camera with the camera at the centre: facing (0, 0, 1), right (1, 0, 0), up (0, 1, 0).
    OneParticle p;
    // With the camera exactly on the particle there is no direction to normalise, so the fallback
    // facing must be used. Up (0, 1, 0) crossed with (0, 0, 1) then gives right (1, 0, 0), and the
    // quad comes out as in the camera-aligned case.
    p.state.settings.alignment = 3;
    p.state.viewToWorld.Get(0, 3) = 1.0f;
    p.state.viewToWorld.Get(1, 3) = 2.0f;
    p.state.viewToWorld.Get(2, 3) = 3.0f;
    const std::vector<uint8_t> bytes = p.Write();
    ExpectNear(p.At(bytes, 0), Corner{0, 3, 3}, 1e-5f, "corner 0");
    ExpectNear(p.At(bytes, 2), Corner{2, 1, 3}, 1e-5f, "corner 2");
  }
}

TEST(BillboardFacingKernels, ParticlesNotDrawnCollapseToTheCentrePlusPivot) {
  for (const bool zeroSizes : {false, true}) {
    OneParticle p;
    p.state.settings.layoutChannels = kDefaultVertexChannels | kParticleChannelSize;
    // The stride has to be recomputed after the channel mask changes, because At steps by it. The
    // added size channel takes the vertex from 36 to 48 bytes and starts at byte 36.
    p.state.settings.vertexStride = static_cast<uint16_t>(ComputeParticleVertexOffsets(p.state.settings.layoutChannels, nullptr));
    p.state.settings.pivot = {0.5f, 0.0f, 0.0f};
    // A full bend makes the normal depend on the corner direction, which has no length in a
    // collapsed quad. The NaN check below would catch a division by that length.
    p.state.normalBend = 1.0f;
    if (zeroSizes) {
      for (float& s : p.scratch.sizesX) s = 0.0f;
      for (float& s : p.scratch.sizesY) s = 0.0f;
    } else {
      // An age at the limit hides the particle while its sizes stay 2. The quad loses its extent
      // but keeps its pivot shift of 0.5 * 2 = 1, whereas zero sizes also remove the shift.
      for (int32_t i = 0; i < 4; ++i) p.buffer.normalizedAge[i] = kAliveAgeLimit;
    }
    const std::vector<uint8_t> bytes = p.Write();
    const float shift = zeroSizes ? 0.0f : 1.0f;  // pivot.x times size X
    for (int32_t k = 0; k < 4; ++k) {
      SCOPED_TRACE(k);
      ExpectNear(p.At(bytes, k), Corner{1 + shift, 2, 3}, 1e-6f, "corner");
      ExpectNear(p.At(bytes, k, 36), Corner{0, 0, 0}, 0.0f, "size channel");
      for (uint32_t word = 0; word < 48; word += 4) EXPECT_FALSE(std::isnan(VertexFloat(bytes, 48, k, word))) << word;
    }
  }
}

TEST(BillboardStretchedKernels, SpeedStretchCameraMotionAndPivot) {
  OneParticle p;
  p.state.settings.renderMode = kParticleStretchedQuad;
  p.state.settings.speedStretch = 1.0f;
  for (int32_t i = 0; i < 4; ++i) p.buffer.velocityX[i] = 2.0f;
  // The camera at (1, 2, 10) looking down -z in view space: the particle is 7 units in front.
  p.state.viewToWorld.Get(2, 3) = 10.0f;
  p.state.viewToWorld.Get(0, 3) = 1.0f;
  p.state.viewToWorld.Get(1, 3) = 2.0f;
  const std::vector<uint8_t> bytes = p.Write();
  // Head at the centre, tail 2 units back along -x; the width 2 hX along view y.
  const Corner c0 = p.At(bytes, 0), c1 = p.At(bytes, 1), c2 = p.At(bytes, 2), c3 = p.At(bytes, 3);
  // The tail lies at head - velocity * speedStretch, which is 2 * 1 = 2 units back along x.
  // Corners 0 and 3 belong to the head, 1 and 2 to the tail.
  EXPECT_NEAR(c1.x - c0.x, -2.0f, 1e-5f);
  EXPECT_NEAR(c2.x - c3.x, -2.0f, 1e-5f);
  // In view space the head is (0, 0, -7) and the tail (-2, 0, -7), so the width direction is (0,
  // -1) and corner 0 lies below corner 3. Only the distance matters here, hence the absolute
  // value.
  EXPECT_NEAR(std::fabs(c0.y - c3.y), 2.0f, 1e-4f);
  EXPECT_NEAR(c0.x, 1.0f, 1e-5f);
  EXPECT_NEAR(0.5f * (c0.y + c3.y), 2.0f, 1e-5f);
  // Pivot (0, 0, 5) moves nothing.
  p.state.settings.pivot = {0.0f, 0.0f, 5.0f};
  // The stretched formulas use pivot.x along the width and pivot.y along the motion, and never
  // read pivot.z.
  const std::vector<uint8_t> pivoted = p.Write();
  for (int32_t k = 0; k < 4; ++k) ExpectNear(p.At(pivoted, k), p.At(bytes, k), 1e-5f, "pivot z");
  // A camera moving with the particle collapses the quad onto its head.
  p.state.settings.pivot = {0.0f, 0.0f, 0.0f};
  // The relative velocity becomes 2 - 2 * 1 = 0. The tail then coincides with the head and the
  // width direction has no length, so it must stay zero instead of turning into NaN.
  p.state.settings.cameraMotionStretch = 1.0f;
  p.state.cameraVelocity = {2.0f, 0.0f, 0.0f};
  const std::vector<uint8_t> still = p.Write();
  for (int32_t k = 0; k < 4; ++k) ExpectNear(p.At(still, k), Corner{1, 2, 3}, 1e-5f, "collapsed");
}

TEST(BillboardAxisKernels, RollMovesEachCornerToItsSuccessorAndPivotAlongViewX) {
  OneParticle p;
  p.state.settings.renderMode = kParticleHorizontalQuad;
  p.state.axisRight = {1.0f, 0.0f, 0.0f};
  p.state.axisUp = {0.0f, 0.0f, 1.0f};
  const std::vector<uint8_t> flat = p.Write();
  for (int32_t i = 0; i < 4; ++i) p.buffer.rotationZ[i] = static_cast<float>(kPi / 2);
  const std::vector<uint8_t> turned = p.Write();
  // A quarter turn added to the phase turns the first corner offset into the second and the second
  // into the negated first. Each corner therefore lands on the old place of the next one, whatever
  // the phase constant is.
  for (int32_t k = 0; k < 4; ++k) ExpectNear(p.At(turned, k), p.At(flat, (k + 1) % 4), 1e-5f, "successor");
  // Pivot (1, 0, 0) in mode 2 moves the quad by size X along view x at any roll.
  p.state.settings.pivot = {1.0f, 0.0f, 0.0f};
  for (const float roll : {0.0f, 1.0f, 2.5f}) {
    for (int32_t i = 0; i < 4; ++i) p.buffer.rotationZ[i] = roll;
    // The centred quad is written again at each roll, so the difference between the two results is
    // the pivot shift alone.
    p.state.settings.pivot = {0.0f, 0.0f, 0.0f};
    const std::vector<uint8_t> centred = p.Write();
    p.state.settings.pivot = {1.0f, 0.0f, 0.0f};
    const std::vector<uint8_t> moved = p.Write();
    for (int32_t k = 0; k < 4; ++k) {
      const Corner a = p.At(centred, k);
      ExpectNear(p.At(moved, k), Corner{a.x + 2.0f, a.y, a.z}, 1e-5f, "pivot");
    }
  }
}

// A plain reading of the formulas in double precision, one particle of the lanes at a time.
struct Vec {
  // Double precision keeps the reference's own rounding far below the tolerances used against the
  // float kernels.
  double x, y, z;
};
Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec operator*(Vec a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec Cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
// A zero vector stays zero instead of dividing by its length.
Vec Unit(Vec a) {
  const double l = std::sqrt(Dot(a, a));
  return l > 0 ? a * (1 / l) : Vec{0, 0, 0};
}
Vec Column(const Matrix44& m, int c) { return {m.Get(0, c), m.Get(1, c), m.Get(2, c)}; }
// Applies the upper 3x3 part only, for directions and velocities. ApplyPoint adds the translation
// in column 3, for positions.
Vec Apply3(const Matrix44& m, Vec v) { return Column(m, 0) * v.x + Column(m, 1) * v.y + Column(m, 2) * v.z; }
Vec ApplyPoint(const Matrix44& m, Vec v) { return Apply3(m, v) + Column(m, 3); }
// The y component takes scale.z and the z component takes scale.y. RollScaleAndPivot pins this:
// under scale (1, 2, 3) the up axis becomes (0, 3, 0), not (0, 2, 0). Keep the swap when touching
// this helper, since the facing axes and toWorld both go through it.
Vec Scaled(Vec v, const Float3& s) { return {v.x * s.x, v.y * s.z, v.z * s.y}; }

// Computes the four corners of lane j in the order the kernels use. The family is chosen by
// comparing enumerator values: facing kernels first, then stretched, with the axis kernels as the
// remainder. Reordering the enum would send a kernel into the wrong branch.
void ReferenceCorners(ParticleBillboardKernel kernel, const ParticleRenderState& st, const BillboardKernelLanes& l,
                      int j, Vec out[4]) {
  const ParticleRenderSettings& set = st.settings;
  const Vec c{l.center[0][j], l.center[1][j], l.center[2][j]};
  // Half sizes span the quad, while full sizes scale the pivot.
  const double hX = l.halfX[j], hY = l.halfY[j], sX = l.sizeX[j], sY = l.sizeY[j];
  const Vec pivot{set.pivot.x, set.pivot.y, set.pivot.z};
  const Float3& scale = st.systemScale;
  if (kernel <= kFacingKernelTowardCamera3D) {
    const bool toward = kernel >= kFacingKernelTowardCamera;
    // Kernels outside these ranges must ignore the pivot. The random trials set one anyway, so a
    // kernel that applied it would miss these corners.
    const bool pivoted = toward || (kernel >= kFacingKernelFull && kernel <= kFacingKernelFull3DUniform);
    Vec b[3];
    if (toward) {
      // The facing runs from the camera to the particle. Both length tests use squared lengths:
      // the first covers a particle at the camera, the second a facing parallel to the camera's up
      // axis, where the cross product vanishes. These axes do not take the system scale, unlike
      // those of the other branch.
      const Vec d = c - Column(st.viewToWorld, 3);
      const Vec f = Dot(d, d) > kFacingEpsilon ? Unit(d) : Vec{0, 0, 1};
      const Vec r0 = Cross(Column(st.viewToWorld, 1), f);
      const Vec r = Dot(r0, r0) > kFacingEpsilon ? Unit(r0) : Vec{1, 0, 0};
      b[0] = r;
      b[1] = Cross(f, r);
      b[2] = f;
    } else {
      Matrix44 identity;
      identity.SetIdentity();
      // Alignment 1 is the world, 2 the system, and any other value the camera. That includes 3,
      // which the random trials also pass to kernels that do not face the camera position.
      const Matrix44& source = set.alignment == 1 ? identity : set.alignment == 2 ? st.systemRotation : st.viewToWorld;
      for (int k = 0; k < 3; ++k) b[k] = Scaled(Column(source, k), scale);
    }
    const double x = l.angles[0][j], y = l.angles[1][j], z = l.angles[2][j];
    const double cX = std::cos(x), sXa = std::sin(x), cY = std::cos(y), sYa = std::sin(y), cZ = std::cos(z),
                 sZ = std::sin(z);
    // Row i holds the weights of the three basis axes in the rotated axis w[i]. With x and y at 0
    // only the roll remains: a quarter turn gives rows (0, -1, 0) and (1, 0, 0), so w[0] = -b[1]
    // and w[1] = b[0].
    const double q[3][3] = {{cY * cZ - sXa * sYa * sZ, -cX * sZ, sYa * cZ + sXa * cY * sZ},
                            {cY * sZ + sXa * sYa * cZ, cX * cZ, sYa * sZ - sXa * cY * cZ},
                            {-cX * sYa, sXa, cX * cY}};
    Vec w[3];
    for (int i = 0; i < 3; ++i) w[i] = b[0] * q[i][0] + b[1] * q[i][1] + b[2] * q[i][2];
    // The pivot's z is scaled by size X; there is no third size.
    const double p0 = pivoted ? sX * pivot.x : 0, p1 = pivoted ? sY * pivot.y : 0, p2 = pivoted ? sX * pivot.z : 0;
    const double a0[4] = {-hX, hX, hX, -hX}, a1[4] = {hY, hY, -hY, -hY};
    for (int k = 0; k < 4; ++k) out[k] = c + w[0] * (a0[k] + p0) + w[1] * (a1[k] + p1) + w[2] * p2;
    return;
  }
  Matrix44 worldToView;
  // Inverted from viewToWorld because the random trials do not fill the state's own worldToView.
  InvertAffineMatrix(st.viewToWorld, worldToView);
  auto toWorld = [&](Vec v) { return Scaled(Apply3(st.viewToWorld, v), scale); };
  if (kernel == kStretchedQuadKernel || kernel == kStretchedQuadKernelPivoted) {
    const bool pivoted = kernel == kStretchedQuadKernelPivoted;
    const Vec cv = ApplyPoint(worldToView, c);
    // Stretch amounts take the x component of the system scale alone, even when the scale is not
    // uniform.
    const double motion = set.cameraMotionStretch * scale.x;
    const Vec v = Apply3(st.localToView, Vec{l.velocity[0][j], l.velocity[1][j], l.velocity[2][j]}) -
                  Vec{st.cameraVelocity.x, st.cameraVelocity.y, st.cameraVelocity.z} * motion;
    // The estimate is repeated with the same instruction because its relative error can reach
    // about 4e-4, more than the 1e-4 tolerance of the comparison. At or below the threshold the
    // inverse is 0, which drops the base stretch and the pivot along the motion but keeps the
    // speed stretch.
    const double q = Dot(v, v);
    // The inverse speed is the bare hardware estimate by its Part.
    const double inverse = q > kSpeedEpsilon
                               ? _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(static_cast<float>(q)))) * kInverseSpeedScale
                               : 0.0;
    Vec head = pivoted ? cv + v * (inverse * sY * pivot.y) : cv;
    // The base stretch adds a length in proportion to size Y along the direction of motion,
    // whatever the speed. The speed stretch adds one that grows with the velocity.
    Vec tail = head - v * (sY * set.baseStretch * scale.x * inverse + set.speedStretch * scale.x);
    // This is the view x and y of the negated cross product of head and tail, so the width stands
    // across the streak as seen from the view origin. For head (0, 0, -7) and tail (-2, 0, -7) it
    // gives a = 0 and b = -14, normalised to -1.
    double a = head.z * tail.y - head.y * tail.z, b = head.x * tail.z - head.z * tail.x;
    const double length = std::sqrt(a * a + b * b);
    if (length > 0) {
      a /= length;
      b /= length;
    }
    const Vec e{hX * a, hX * b, 0};
    // The vector e already carries half of size X, so the shift is hX * sX * pivot.x: 1 * 2 * 1 =
    // 2 for a particle of size 2. Moving both ends keeps the streak's length and direction.
    if (pivoted) {
      head = head + e * (sX * pivot.x);
      tail = tail + e * (sX * pivot.x);
    }
    // Without a pivot the head is the given world centre itself, with no trip through view space.
    // The system scale reaches only the width offset here, not the two end points.
    const Vec hw = pivoted ? ApplyPoint(st.viewToWorld, head) : c, tw = ApplyPoint(st.viewToWorld, tail);
    const Vec ew = toWorld(e);
    out[0] = hw + ew;
    out[1] = tw + ew;
    out[2] = tw - ew;
    out[3] = hw - ew;
    return;
  }
  const Vec axisA{st.axisRight.x, st.axisRight.y, st.axisRight.z}, axisB{st.axisUp.x, st.axisUp.y, st.axisUp.z};
  const double roll = l.angles[2][j], phi = roll + kRotationPhase;
  const Vec a = axisA * hX, b = axisB * hY;
  // The two offsets are a quarter turn apart, and corners 2 and 3 mirror corners 0 and 1 through
  // the centre. The axes are in view space until toWorld turns and scales them.
  const Vec uw = toWorld(a * std::cos(phi) + b * std::sin(phi)), ww = toWorld(b * std::cos(phi) - a * std::sin(phi));
  Vec centre = c;
  if (kernel != kAxisQuadKernel) {
    // The pivot turns by the negated roll, in the y-z plane for the horizontal kernel and in the
    // x-y plane for the vertical one. At roll 0 the horizontal offset is (px, pz, py) and the
    // vertical one (px, py, pz).
    const double cp = std::cos(-roll), sp = std::sin(-roll);
    const double px = sX * pivot.x, py = sY * pivot.y, pz = sX * pivot.z;
    const Vec pv = kernel == kHorizontalQuadKernelPivoted ? Vec{px, sp * py + cp * pz, cp * py - sp * pz}
                                                           : Vec{cp * px - sp * py, sp * px + cp * py, pz};
    centre = c + toWorld(pv);
  }
  out[0] = centre + uw;
  out[1] = centre + ww;
  out[2] = centre - uw;
  out[3] = centre - ww;
}

// Builds a rotation plus an offset of at most reach along each axis, with no scale. A reach of 0
// gives a pure rotation. The braced list draws its angles from left to right, which keeps the
// sequence repeatable.
Matrix44 RandomRigid(std::mt19937& random, double reach) {
  std::uniform_real_distribution<float> angle(-3.0f, 3.0f), offset(static_cast<float>(-reach), static_cast<float>(reach));
  Matrix33 r;
  EulerToRotationMatrix3x3(Float3{angle(random), angle(random), angle(random)}, r);
  Matrix44 m;
  m.SetIdentity();
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) m.Get(row, col) = r.Get(row, col);
    m.Get(row, 3) = offset(random);
  }
  return m;
}

TEST(BillboardKernels, EveryKernelMatchesItsFormulasOverRandomParticles) {
  const ParticleBillboardKernel kernels[] = {
      kFacingKernel,         kFacingKernelUniform,       kFacingKernel3D,           kFacingKernel3DUniform,
      kFacingKernelFull,     kFacingKernelFullUniform,   kFacingKernelFull3D,       kFacingKernelFull3DUniform,
      kFacingKernelTowardCamera, kFacingKernelTowardCamera3D, kStretchedQuadKernel, kStretchedQuadKernelPivoted,
      kAxisQuadKernel,       kHorizontalQuadKernelPivoted, kVerticalQuadKernelPivoted};
  // A fixed seed makes a failing kernel and trial come back on the next run with the same standard
  // library.
  std::mt19937 random(20261231u);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f), positive(0.5f, 2.0f), angle(-7.0f, 7.0f);
  for (const ParticleBillboardKernel kernel : kernels) {
    for (int trial = 0; trial < 40; ++trial) {
      SCOPED_TRACE(::testing::Message() << "kernel " << kernel << " trial " << trial);
      ParticleRenderState state{};
      ParticleRenderSettings& settings = state.settings;
      // Forty trials give each kernel each of the four alignments ten times.
      settings.alignment = trial % 4;
      settings.pivot = {unit(random), unit(random), unit(random)};
      settings.cameraMotionStretch = positive(random) - 0.5f;
      settings.baseStretch = positive(random) - 0.5f;
      settings.speedStretch = positive(random) - 0.5f;
      state.viewToWorld = RandomRigid(random, 3.0);
      state.systemRotation = RandomRigid(random, 0.0);
      const Matrix44 localToWorld = RandomRigid(random, 2.0);
      Matrix44 worldToView;
      InvertAffineMatrix(state.viewToWorld, worldToView);
      // The local-to-view matrix is composed from the same two matrices that place the centres and
      // the camera, so the velocities, which are in local space, agree with the world-space
      // centres.
      MultiplyMatrices44(worldToView, localToWorld, state.localToView);
      state.systemScale = {positive(random), positive(random), positive(random)};
      state.cameraVelocity = {unit(random), unit(random), unit(random)};
      const Vec right = Unit(Vec{unit(random), unit(random), unit(random)});
      // The cross product makes the up axis perpendicular to the right axis.
      const Vec up = Unit(Cross(right, Vec{unit(random), unit(random), unit(random)}));
      state.axisRight = {static_cast<float>(right.x), static_cast<float>(right.y), static_cast<float>(right.z)};
      state.axisUp = {static_cast<float>(up.x), static_cast<float>(up.y), static_cast<float>(up.z)};
      const bool uniform = kernel == kFacingKernelUniform || kernel == kFacingKernel3DUniform ||
                           kernel == kFacingKernelFullUniform || kernel == kFacingKernelFull3DUniform;
      const bool rotation3D = kernel == kFacingKernel3D || kernel == kFacingKernel3DUniform ||
                              kernel == kFacingKernelFull3D || kernel == kFacingKernelFull3DUniform ||
                              kernel == kFacingKernelTowardCamera3D;
      ParticleBuffer buffer;
      FillTestParticles(buffer, 4);
      if (rotation3D) buffer.Enable3DRotation();
      BillboardKernelLanes lanes{};
      const float shared[3] = {angle(random), angle(random), angle(random)};
      for (int j = 0; j < 4; ++j) {
        const Vec centre = ApplyPoint(localToWorld, Vec{4 * unit(random), 4 * unit(random), 4 * unit(random)});
        lanes.center[0][j] = static_cast<float>(centre.x);
        lanes.center[1][j] = static_cast<float>(centre.y);
        lanes.center[2][j] = static_cast<float>(centre.z);
        lanes.sizeX[j] = positive(random);
        // Without a pivot or 3D size the two size streams are one.
        lanes.sizeY[j] = kernel <= kFacingKernel3DUniform ? lanes.sizeX[j] : positive(random);
        lanes.halfX[j] = 0.5f * lanes.sizeX[j];
        lanes.halfY[j] = 0.5f * lanes.sizeY[j];
        for (int a = 0; a < 3; ++a) {
          lanes.angles[a][j] = uniform ? shared[a] : angle(random);
          lanes.velocity[a][j] = 3.0f * unit(random);
        }
        // Kernels without 3D rotation use the roll only. The reference always evaluates the full
        // rotation, so the other two angles must be 0 for it to reduce to the roll.
        if (!rotation3D) lanes.angles[0][j] = lanes.angles[1][j] = 0.0f;
      }
      // The uniform members read particle 0's angles from the buffer.
      buffer.rotationZ[0] = lanes.angles[2][0];
      if (rotation3D) {
        buffer.rotationX[0] = lanes.angles[0][0];
        buffer.rotationY[0] = lanes.angles[1][0];
      }
      BillboardKernelSetup setup;
      // Setup is where the buffer is handed over; the kernel itself receives only the setup and
      // the lanes. Particle 0's angles therefore have to be in the buffer before this call.
      const BillboardKernelFunction function = PrepareBillboardKernel(kernel, state, settings, buffer, setup);
      // An assertion rather than an expectation, because the pointer is called next.
      ASSERT_NE(function, nullptr);
      BillboardKernelCorners corners;
      function(setup, lanes, corners);
      // Stepping back by one enumerator relies on each uniform kernel directly following its plain
      // counterpart in the enum.
      if (uniform) {
        // The shared rotation draws what the member without it draws for equal angles.
        const auto sibling = static_cast<ParticleBillboardKernel>(kernel - 1);
        BillboardKernelSetup plainSetup;
        BillboardKernelCorners plain;
        PrepareBillboardKernel(sibling, state, settings, buffer, plainSetup)(plainSetup, lanes, plain);
        for (int k = 0; k < 4; ++k) {
          for (int r = 0; r < 3; ++r) {
            for (int j = 0; j < 4; ++j) {
              EXPECT_NEAR(corners.corners[k][r][j], plain.corners[k][r][j], 1e-5 * (1.0 + std::fabs(plain.corners[k][r][j])));
            }
          }
        }
      }
      for (int j = 0; j < 4; ++j) {
        Vec expected[4];
        ReferenceCorners(kernel, state, lanes, j, expected);
        for (int k = 0; k < 4; ++k) {
          const double e[3] = {expected[k].x, expected[k].y, expected[k].z};
          for (int r = 0; r < 3; ++r) {
            // The tolerance grows with the coordinate: 1e-4 near zero, 5e-4 at a value of 4.
            EXPECT_NEAR(corners.corners[k][r][j], e[r], 1e-4 * (1.0 + std::fabs(e[r])))
                << "lane " << j << " corner " << k << " component " << r;
          }
        }
      }
    }
  }
}

}  // namespace
