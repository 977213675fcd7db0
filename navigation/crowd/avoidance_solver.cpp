/*
 * Picks a velocity for one agent by scoring sampled candidates against nearby circles, moving
 * edges and walls in the x/z plane. Begin stores the agent and empties the record lists, and the
 * Add methods then fill them using that position, radius and height. SampleVelocity prepares the
 * derived edge data, lays out a ring pattern of candidates and refines it around the best one over
 * several passes. EvaluateSample turns each candidate into a penalty from its earliest contact
 * time and its distance to the desired and current velocities. The records stay in place until the
 * next Begin or Reset.
 */
#include "navigation/crowd/avoidance_solver.h"

#include <cmath>
#include <new>

#include "navigation/carving/obstacle_shape_queries.h"
#include "navigation/core/navigation_geometry.h"
#include "navigation/core/navigation_memory.h"

namespace {

// Finds where on the segment the point projects, clamped to 0 at the start and kCrowdPHigher at
// the far end. A segment without length gives 0, which avoids the division and makes the start the
// nearest point.
float SegmentParameter2D(float px, float pz, float sx, float sz, float ex, float ez) {
  const float dx = ex - sx, dz = ez - sz;
  const float lengthSq = dx * dx + dz * dz;
  if (lengthSq <= 0.0f) return 0.0f;
  float t = ((px - sx) * dx + (pz - sz) * dz) / lengthSq;
  if (t < 0.0f) t = 0.0f;
  if (t > kCrowdPHigher) t = kCrowdPHigher;
  return t;
}

float SegmentDistanceSq2D(float px, float pz, float sx, float sz, float ex, float ez) {
  const float t = SegmentParameter2D(px, pz, sx, sz, ex, ez);
  const float dx = sx + (ex - sx) * t - px, dz = sz + (ez - sz) * t - pz;
  return dx * dx + dz * dz;
}

// The first contact time of a circle of radius r at d (relative to the agent) approached at u, or a
// negative value for none; an overlap gives a small positive time that shrinks as the overlap grows.
float CircleContactTime(float dx, float dz, float ux, float uz, float r) {
  // Solves |d - u t| = r as a quadratic in t with a halved middle term. For d = (5, 0), u = (1, 0)
  // and r = 2: a = 1, b = 5, c = 21, so the root is 2 and contact lasts from t0 = 3 to t1 = 7.
  const float a = ux * ux + uz * uz;
  // Almost no relative motion means no contact time, and it keeps a from being a near-zero divisor
  // below.
  if (a < kCrowdCornerDropDistanceSq) return -1.0f;
  const float b = dx * ux + dz * uz;
  const float c = dx * dx + dz * dz - r * r;
  const float disc = b * b - a * c;
  if (disc < 0.0f) return -1.0f;
  const float root = std::sqrt(disc);
  float t0 = (b - root) / a;
  const float t1 = (b + root) / a;
  // Inside the circle the result is the way already covered over the way still ahead, scaled by
  // kCrowdKH. With d = (1, 0) and r = 2, u = (1, 0) crosses the circle and gives 1/3 of kCrowdKH,
  // while u = (-1, 0) leaves by the short way and gives 3 times it. A circle wholly behind keeps
  // its negative t0, which callers ignore.
  if (t0 < 0.0f && t1 > 0.0f) t0 = -t0 * kCrowdKH / t1;
  return t0;
}

// Entry and exit of the ray o + u t (o relative to the box centre) through one slab of half width
// extent along axis (ax, az); false when the axis bounds nothing.
bool SlabBounds(float ox, float oz, float ux, float uz, float ax, float az, float extent, float* entry, float* exit) {
  const float un = ux * ax + uz * az;
  if (std::fabs(un) <= kCrowdAvoidanceSmall) return false;
  const float on = ox * ax + oz * az;
  float t0 = (-extent - on) / un, t1 = (extent - on) / un;
  // Motion against the axis meets the far side first, so the two times are put in order.
  if (t0 > t1) {
    const float swap = t0;
    t0 = t1;
    t1 = swap;
  }
  // Narrows the caller's interval, so calls for several axes intersect; entry > exit afterwards
  // means the ray misses the box.
  if (t0 > *entry) *entry = t0;
  if (t1 < *exit) *exit = t1;
  return true;
}

}  // namespace

AvoidanceSolver* AvoidanceSolver::Create() {
  void* block = NavigationAllocate(sizeof(AvoidanceSolver));
  if (block == nullptr) return nullptr;
  auto* solver = new (block) AvoidanceSolver;
  solver->Reset();
  return solver;
}

// Releases the memory without running a destructor, so a member that owned a resource would not be
// cleaned up. Meant for solvers obtained from Create, whose block comes from NavigationAllocate.
void AvoidanceSolver::Destroy(AvoidanceSolver* solver) { NavigationFree(solver); }

// Setting the counts to zero is enough to empty the lists; old records stay in the arrays but are
// not read.
void AvoidanceSolver::Reset() {
  CircleCount = WallCount = EdgeCount = 0;
  Position[0] = Position[1] = Position[2] = 0.0f;
  Radius = Height = 0.0f;
  Preset = AvoidancePreset{};
  Horizon = InverseHorizon = InverseSpeedLimit = 0.0f;
}

// Has to run before the Add methods, which fold Radius into their records and test against
// Position and Height. Preset and the horizon values are left alone, as Prepare sets them.
void AvoidanceSolver::Begin(const float* position, float radius, float height) {
  CircleCount = WallCount = EdgeCount = 0;
  Position[0] = position[0];
  Position[1] = position[1];
  Position[2] = position[2];
  Radius = radius;
  Height = height;
}

// Once the list is full, further circles are dropped silently, so the ones added first are kept.
// velocity is an x, y, z triple whose y is ignored.
void AvoidanceSolver::AddCircle(float x, float z, const float* velocity, float radius, float weight) {
  if (CircleCount >= kAvoidanceMaxRecords) return;
  Circles[CircleCount++] = {x, z, velocity[0], velocity[2], radius, weight};
}

void AvoidanceSolver::AddEdge(float x0, float z0, float x1, float z1, const float* velocity, float radius,
                              float weight) {
  if (EdgeCount >= kAvoidanceMaxRecords) return;
  AvoidanceMovingEdge& e = Edges[EdgeCount++];
  // Clears the centre, direction and half length too; Prepare fills them in later.
  e = AvoidanceMovingEdge{};
  e.StartX = x0;
  e.StartZ = z0;
  e.EndX = x1;
  e.EndZ = z1;
  e.VelocityX = velocity[0];
  e.VelocityZ = velocity[2];
  e.Radius = radius;
  e.Weight = weight;
}

void AvoidanceSolver::AddAgentCircle(const float* position, float radius, float weight, const float* velocity) {
  // Adding both radii lets the agent be treated as a point from here on.
  AddCircle(position[0], position[2], velocity, Radius + radius, weight);
}

void AvoidanceSolver::AddCylinderObstacle(const float* centre, const float* extents, const float* axis,
                                          const float* velocity) {
  // Cuts the shape with the agent's vertical band, from its position up to its height. Kind 0 adds
  // nothing and kind 2 adds two circles joined by an edge that covers the span between them; any
  // other kind adds one circle.
  const CapsuleSection section = CapsuleBandSection(centre, extents, axis, Position[1], Position[1] + Height);
  if (section.Kind == 0) return;
  const float radius = Radius + section.Radius;
  AddCircle(section.First.x, section.First.z, velocity, radius, kCrowdPHigher);
  if (section.Kind != 2) return;
  AddCircle(section.Second.x, section.Second.z, velocity, radius, kCrowdPHigher);
  AddEdge(section.First.x, section.First.z, section.Second.x, section.Second.z, velocity, radius, kCrowdPHigher);
}

void AvoidanceSolver::AddBoxObstacle(const float* centre, const float* extents, const float* axis0,
                                     const float* axis1, const float* axis2, const float* velocity) {
  float corners[24];
  OrientedBoxCorners(centre, extents, axis0, axis1, axis2, corners);
  float walls[13][4];
  HullPoint2D outline[13];
  const int32_t n = BoxBandWalls(corners, 8, Position[1], Position[1] + Height, Radius, walls, outline);
  // Fewer than three outline points enclose no area. n must not exceed 13, the size of the arrays
  // here.
  if (n < 3) return;
  bool facing[13];
  const float ax = Position[0], az = Position[2];
  for (int32_t i = 0; i < n; ++i) {
    // Edge i runs from vertex i - 1 to vertex i, so edge 0 starts at the last vertex.
    const HullPoint2D& s = outline[i == 0 ? n - 1 : i - 1];
    const HullPoint2D& e = outline[i];
    const float side = (e.z - s.z) * (ax - s.x) - (az - s.z) * (e.x - s.x);
    // The sign tells which side of the edge the agent is on: for an edge from (0, 0) to (1, 0), an
    // agent at (0.5, 2) gives -2 and faces it, one at (0.5, -2) gives 2 and does not. An edge
    // whose wall is within touching distance counts either way.
    facing[i] = side <= 0.0f ||
                SegmentDistanceSq2D(ax, az, walls[i][0], walls[i][1], walls[i][2], walls[i][3]) < kCrowdTouchDistanceSq;
  }
  for (int32_t i = 0; i < n; ++i) {
    if (!facing[i]) continue;
    const HullPoint2D& s = outline[i == 0 ? n - 1 : i - 1];
    AddEdge(s.x, s.z, outline[i].x, outline[i].z, velocity, Radius, kCrowdPHigher);
  }
  // Vertex i joins edge i (ending there) and edge i + 1 (starting there).
  for (int32_t i = 0; i < n; ++i)
    if (facing[i] || facing[i + 1 == n ? 0 : i + 1])
      AddCircle(outline[i].x, outline[i].z, velocity, Radius, kCrowdPHigher);
}

void AvoidanceSolver::AddWallSegment(const float* start, const float* end) {
  if (WallCount >= kAvoidanceMaxRecords) return;
  const float ax = Position[0], az = Position[2];
  const bool touching = SegmentDistanceSq2D(ax, az, start[0], start[2], end[0], end[2]) < kCrowdTouchDistanceSq;
  // Walls are one-sided: for one from (0, 0) to (1, 0), an agent at z = 2 gives -2 and the wall is
  // skipped, while at z = -2 it is kept. Touching overrides this, so an agent slightly past the
  // line still feels the wall.
  if (!touching && (ax - start[0]) * (end[2] - start[2]) - (end[0] - start[0]) * (az - start[2]) < 0.0f) return;
  Walls[WallCount++] = {start[0], start[2], end[0], end[2], kCrowdPEqual, static_cast<uint8_t>(touching ? 1 : 0)};
}

// Must follow the last AddEdge and precede EvaluateSample. horizon and speedLimit are divisors and
// must not be zero; SampleVelocity returns early for tiny values.
void AvoidanceSolver::Prepare(float speedLimit, float horizon, const AvoidancePreset& preset) {
  for (int32_t i = 0; i < EdgeCount; ++i) {
    AvoidanceMovingEdge& e = Edges[i];
    e.CentreX = (e.StartX + e.EndX) * kCrowdHalf;
    e.CentreZ = (e.StartZ + e.EndZ) * kCrowdHalf;
    const float dx = e.EndX - e.StartX, dz = e.EndZ - e.StartZ;
    const float length = std::sqrt(dx * dx + dz * dz);
    // Too short to have a reliable direction; the zero half length makes EvaluateSample treat the
    // edge as a circle.
    if (length < kCrowdAvoidanceSmall) {
      e.DirectionX = e.DirectionZ = e.HalfLength = 0.0f;
    } else {
      e.DirectionX = dx / length;
      e.DirectionZ = dz / length;
      e.HalfLength = length * kCrowdHalf;
    }
  }
  Preset = preset;
  Horizon = horizon;
  InverseHorizon = 1.0f / horizon;
  InverseSpeedLimit = 1.0f / speedLimit;
}

// Lower is better. All four vectors are x/z pairs, unlike the triples the Add methods take.
float AvoidanceSolver::EvaluateSample(const float* v, const float* position, const float* vcur,
                                      const float* vdes) const {
  float tmin = Horizon;
  for (int32_t i = 0; i < CircleCount; ++i) {
    const AvoidanceCircle& c = Circles[i];
    // Weight sets how much of the obstacle's velocity counts against the agent's own. At weight 1
    // the full obstacle velocity is subtracted; at 0.5 it is the average of the two. On one axis,
    // v = 1, vcur = 1 and an obstacle at -1 give 2 and 1 respectively.
    const float ux = v[0] - (c.Weight * c.VelocityX + (1.0f - c.Weight) * vcur[0]);
    const float uz = v[1] - (c.Weight * c.VelocityZ + (1.0f - c.Weight) * vcur[1]);
    const float t = CircleContactTime(c.PositionX - position[0], c.PositionZ - position[1], ux, uz, c.Radius);
    if (t >= 0.0f && t < tmin) tmin = t;
  }
  for (int32_t i = 0; i < EdgeCount; ++i) {
    const AvoidanceMovingEdge& e = Edges[i];
    const float ux = v[0] - (e.Weight * e.VelocityX + (1.0f - e.Weight) * vcur[0]);
    const float uz = v[1] - (e.Weight * e.VelocityZ + (1.0f - e.Weight) * vcur[1]);
    if (e.HalfLength < kCrowdAvoidanceSmall) {
      const float t = CircleContactTime(e.CentreX - position[0], e.CentreZ - position[1], ux, uz, e.Radius);
      if (t >= 0.0f && t < tmin) tmin = t;
      continue;
    }
    // Casts a ray against a rectangle aligned to the edge: HalfLength along it, Radius across. The
    // ends are not rounded; the circles added beside the edges cover them.
    const float ox = position[0] - e.CentreX, oz = position[1] - e.CentreZ;
    float entry = -kCrowdFarValue, exit = kCrowdFarValue;
    const bool along = SlabBounds(ox, oz, ux, uz, e.DirectionX, e.DirectionZ, e.HalfLength, &entry, &exit);
    const bool across = SlabBounds(ox, oz, ux, uz, -e.DirectionZ, e.DirectionX, e.Radius, &entry, &exit);
    if ((!along && !across) || entry > exit) continue;
    float t0 = entry;
    if (t0 < 0.0f && exit > 0.0f) t0 = -t0 * kCrowdKH / exit;
    const float px = position[0] + ux * t0, pz = position[1] + uz * t0;
    const float s = SegmentParameter2D(px, pz, e.StartX, e.StartZ, e.EndX, e.EndZ);
    // Scales the time by where the hit falls along the edge: f is 1 at the start and changes with
    // s towards the end.
    const float f = 1.0f - kCrowdKH * s;
    const float t = kCrowdHalf * (f * f + 1.0f) * t0;
    if (t >= 0.0f && t < tmin) tmin = t;
  }
  for (int32_t i = 0; i < WallCount; ++i) {
    const AvoidanceWall& w = Walls[i];
    const float wx = w.EndX - w.StartX, wz = w.EndZ - w.StartZ;
    const float denom = v[0] * wz - v[1] * wx;
    if (w.Touching != 0) {
      // The agent is already at the wall, so only the direction matters. Moving into it, sliding
      // along it or standing still is contact at time zero, and nothing can be earlier, so the
      // loop ends. Moving away is free.
      if (denom <= 0.0f) {
        tmin = 0.0f;
        break;
      }
      continue;
    }
    if (std::fabs(denom) < kCrowdAvoidanceSmall) continue;
    const float rx = w.StartX - position[0], rz = w.StartZ - position[1];
    // Solves position + v t = start + w q. For an agent at (0, 0) with v = (0, 1) and a wall from
    // (-1, 2) to (1, 2), denom is -2, t = 2 and q = 0.5, a hit in the middle. Walls stand still,
    // so v is used without a relative part, and the agent's radius does not enter.
    const float t = (rx * wz - rz * wx) / denom;
    const float q = (rx * v[1] - rz * v[0]) / denom;
    if (t < 0.0f || q < 0.0f || q > 1.0f) continue;
    const float weighted = t / w.Weight;
    if (weighted <= tmin) tmin = weighted;
  }
  const float ddx = vdes[0] - v[0], ddz = vdes[1] - v[1];
  const float dcx = vcur[0] - v[0], dcz = vcur[1] - v[1];
  // Both distances are divided by the speed limit and the time by the horizon, so the weights do
  // not depend on units. Without contact tmin equals Horizon and the last term is smallest; at
  // tmin = 0 the bias keeps it finite.
  return Preset.DesiredWeight * std::sqrt(ddx * ddx + ddz * ddz) * InverseSpeedLimit +
         Preset.CurrentWeight * std::sqrt(dcx * dcx + dcz * dcz) * InverseSpeedLimit +
         Preset.TimeWeight / (tmin * InverseHorizon + kCrowdTimePenaltyBias);
}

// Writes the centre first, then the rings from the outside in, in units of the search radius. With
// two rings the fractions are 1 and 0.5, and odd rings are turned by part of a step so their
// points do not line up with the outer ones. divisions and rings must be positive, and out needs
// room for kAvoidanceMaxPatternPoints pairs.
int32_t AvoidancePattern(float baseAngle, int32_t divisions, int32_t rings, float (*out)[2]) {
  out[0][0] = out[0][1] = 0.0f;
  int32_t n = 1;
  const float step = kCrowdFullTurn / static_cast<float>(divisions);
  for (int32_t j = 0; j < rings; ++j) {
    const float fraction = static_cast<float>(rings - j) / static_cast<float>(rings);
    float angle = baseAngle + ((j & 1) != 0 ? kCrowdHalf * step : 0.0f);
    for (int32_t k = 0; k < divisions && n < kAvoidanceMaxPatternPoints; ++k) {
      out[n][0] = std::cos(angle) * fraction;
      out[n][1] = std::sin(angle) * fraction;
      ++n;
      angle += step;
    }
  }
  return n;
}

// Returns the number of candidates scored, 0 when no sampling took place. outVelocity must not
// overlap velocity or desired, as it is zeroed before they are read. radius and height are
// ignored; the values given to Begin apply.
int32_t AvoidanceSolver::SampleVelocity(const float* velocity, const float* desired, float radius, float height,
                                        float speedLimit, float* outVelocity, float horizon,
                                        const AvoidancePreset& preset) {
  (void)radius;
  (void)height;
  // With nothing to avoid, the desired velocity passes through unchanged, without a speed limit.
  // Edges alone do not count here; the box and cylinder methods add circles along with theirs.
  if (horizon < kCrowdMinSeparationDistanceSq || (CircleCount == 0 && WallCount == 0)) {
    outVelocity[0] = desired[0];
    outVelocity[1] = desired[1];
    outVelocity[2] = desired[2];
    return 0;
  }
  outVelocity[0] = outVelocity[1] = outVelocity[2] = 0.0f;
  if (speedLimit < kCrowdMinSeparationDistanceSq) return 0;
  Prepare(speedLimit, horizon, preset);
  // At most 7 divisions and 3 rings, so a pattern has up to 1 + 7 * 3 = 22 points. Depth is not
  // clamped: below 1 no pass runs and the initial centre is the result.
  const int32_t divisions = preset.Divisions < 1 ? 1 : (preset.Divisions > 7 ? 7 : preset.Divisions);
  const int32_t rings = preset.Rings < 1 ? 1 : (preset.Rings > 3 ? 3 : preset.Rings);
  const int32_t depth = preset.Depth;
  const float vdes[2] = {desired[0], desired[2]};
  const float vcur[2] = {velocity[0], velocity[2]};
  const float position[2] = {Position[0], Position[2]};
  float pattern[kAvoidanceMaxPatternPoints][2];
  const int32_t points = AvoidancePattern(std::atan2(vdes[1], vdes[0]), divisions, rings, pattern);
  // Starts at a share of the desired velocity, nudged sideways by kCrowdSideBias at a right angle
  // to it, which breaks the tie of a head-on meeting.
  float centre[2] = {preset.VelocityBias * vdes[0] + kCrowdSideBias * vdes[1],
                     preset.VelocityBias * vdes[1] - kCrowdSideBias * vdes[0]};
  // Lets the outer ring reach about full speed: with a bias of 0.4 and a desired speed equal to a
  // limit of 2, the centre lies at 0.8 and the radius is 1.2.
  float searchRadius = (1.0f - preset.VelocityBias) * speedLimit;
  const float admit = (speedLimit + kCrowdAdmitSlack) * (speedLimit + kCrowdAdmitSlack);
  int32_t scored = 0;
  for (int32_t pass = 0; pass < depth; ++pass) {
    float best = kCrowdFarValue;
    float bestVelocity[2] = {0.0f, 0.0f};
    for (int32_t k = 0; k < points; ++k) {
      float candidate[2];
      // The first candidate is the exact desired velocity in place of the shifted centre, and it
      // skips the speed test.
      if (k == 0 && pass == 0) {
        candidate[0] = vdes[0];
        candidate[1] = vdes[1];
      } else {
        candidate[0] = centre[0] + pattern[k][0] * searchRadius;
        candidate[1] = centre[1] + pattern[k][1] * searchRadius;
        if (candidate[0] * candidate[0] + candidate[1] * candidate[1] > admit) continue;
      }
      const float penalty = EvaluateSample(candidate, position, vcur, vdes);
      ++scored;
      // The strict comparison keeps the earlier candidate on a tie, so in the first pass the
      // desired velocity wins. If a pass admits no candidate, its result is zero velocity.
      if (penalty < best) {
        best = penalty;
        bestVelocity[0] = candidate[0];
        bestVelocity[1] = candidate[1];
      }
    }
    // The next pass searches a smaller area around this winner, whose own velocity is again its
    // first candidate.
    centre[0] = bestVelocity[0];
    centre[1] = bestVelocity[1];
    searchRadius *= kCrowdHalf;
  }
  outVelocity[0] = centre[0];
  outVelocity[1] = 0.0f;
  outVelocity[2] = centre[1];
  return scored;
}
