// The 2D effect components in the 2D module's fixed step: 1,000 discs of radius 0.5 with rigid
// bodies, dropped from a grid of 50 columns into a fluid volume (surface at y = 10, twice the
// discs' density, the default damping) under a directional field pushing along x, for 300 steps of 1/50 s. The peer
// is Chipmunk 7 (through its public API) with the same discs: before each cpSpaceStep (8 iterations)
// a plain loop gives every disc the same lift from the exact circle segment below the surface, the
// same damping and the field's push, through cpBodyApplyForceAtWorldPoint. Every iteration starts
// both scenes again from the grid; only the steps are timed.
#include <benchmark/benchmark.h>
#include <chipmunk/chipmunk.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/chipmunk_peer_scene.h"
#include "bench/physics2d_bench_scene.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "objects/transforms/transform.h"
#include "physics2d/bodies/rigid_body_component_2d.h"
#include "physics2d/colliders/primitive_colliders_2d.h"
#include "physics2d/effects/fluid_volume_2d.h"
#include "physics2d/effects/force_fields_2d.h"
#include "physics2d/engine/world.h"
#include "physics2d/module/physics2d_module.h"

namespace {

constexpr int kDiscs = 1000;
constexpr int kColumns = 50;
constexpr int kSteps = 300;
constexpr float kStep = 0.02f;
constexpr float kRadius = 0.5f;
constexpr float kSurface = 10.0f;
constexpr float kPush = 0.5f;
// Twice the discs' density: they float half under.
constexpr float kFluidDensity = 2.0f;
constexpr double kPi = 3.14159265358979323846;

Float3 StartOf(int i) {
  return Float3{(static_cast<float>(i % kColumns) - 0.5f * kColumns) * 1.5f,
                1.0f + 1.5f * static_cast<float>(i / kColumns), 0.0f};
}

// A trigger box marked for effects on the static body, with the effect component of the class.
template <class T>
T* NewEffectArea(ClassId classId) {
  Entity* entity = NewActiveBenchEntity2D("area");
  GetTransformOfEntity(entity)->SetWorldPosition(Float3{0.0f, -40.0f, 0.0f});
  auto* box = static_cast<BoxCollision2D*>(AddNewComponentOfClass(entity, kClassIdBoxCollision2D));
  box->size = Float2{400.0f, 100.0f};
  box->SetEffectorFlag(true);
  box->triggerFlag = 1;
  box->RebuildShapes(false, nullptr);
  return static_cast<T*>(AddNewComponentOfClass(entity, classId));
}

using EngineScene = BenchBodies2D;

EngineScene& Scene() {
  static EngineScene scene = [] {
    EngineScene made;
    auto* fluid = NewEffectArea<FluidVolumeComponent2D>(kClassIdFluidVolumeComponent2D);
    fluid->SetSurfaceLevel(kSurface + 40.0f);
    fluid->SetDensity(kFluidDensity);
    auto* field = NewEffectArea<DirectionalFieldComponent2D>(kClassIdDirectionalFieldComponent2D);
    field->SetPushStrength(kPush);
    field->SetAngleInWorld(true);
    for (int i = 0; i < kDiscs; ++i) {
      Entity* entity = NewActiveBenchEntity2D("disc");
      GetTransformOfEntity(entity)->SetWorldPosition(StartOf(i));
      made.bodies.push_back(
          static_cast<RigidBodyComponent2D*>(AddNewComponentOfClass(entity, kClassIdRigidBodyComponent2D)));
      auto* circle = static_cast<CircleCollision2D*>(AddNewComponentOfClass(entity, kClassIdCircleCollision2D));
      circle->SetRadius(kRadius);
      made.transforms.push_back(GetTransformOfEntity(entity));
    }
    return made;
  }();
  return scene;
}

void ResetEngineScene() { Scene().Reset(&StartOf); }

using PeerScene = PeerSpaceBodies;

PeerScene& Peer() {
  static PeerScene scene = [] {
    PeerScene made;
    made.space = NewPeerSpace(DefaultGravityY, kDefaultSleepDelay, kDefaultSleepSpeedLimit);
    const cpFloat mass = kPi * kRadius * kRadius;
    const cpFloat friction = std::sqrt(static_cast<double>(DefaultFriction));
    for (int i = 0; i < kDiscs; ++i) {
      cpBody* body = cpSpaceAddBody(made.space, cpBodyNew(mass, cpMomentForCircle(mass, 0.0, kRadius, cpvzero)));
      cpShape* disc = cpSpaceAddShape(made.space, cpCircleShapeNew(body, kRadius, cpvzero));
      cpShapeSetFriction(disc, friction);
      made.bodies.push_back(body);
    }
    return made;
  }();
  return scene;
}

void ResetPeerScene() { ResetPeerBodies(Peer().bodies, &StartOf); }

void EngineSteps() {
  Physics2DModule* module = GetPhysics2DModule();
  for (int step = 0; step < kSteps; ++step) module->RunFixedStep();
}

// The fluid's and the field's forces on every disc, as the engine's components compute them.
void PeerForces(PeerScene& scene) {
  const double r = kRadius, r2 = r * r;
  const double damping = kDefaultFluidDamping;
  for (cpBody* body : scene.bodies) {
    if (cpBodyIsSleeping(body)) continue;
    const cpVect c = cpBodyGetPosition(body);
    cpBodyApplyForceAtWorldPoint(body, cpv(kPush, 0.0), c);
    const double t = kSurface - c.y;
    if (t <= -r) continue;
    double area = kPi * r2, centroidY = c.y;
    if (t < r) {
      const double halfChord = std::sqrt(r2 - t * t);
      area = r2 * (kPi - std::acos(t / r)) + t * halfChord;
      centroidY = c.y - (2.0 / 3.0) * halfChord * halfChord * halfChord / area;
    }
    const cpVect at = cpv(c.x, centroidY);
    const double mass = cpBodyGetMass(body);
    const double linear = std::min(damping * area, mass / kStep);
    const cpVect v = cpBodyGetVelocityAtWorldPoint(body, at);
    const cpVect lift = cpv(0.0, -static_cast<double>(kFluidDensity) * area * DefaultGravityY);
    cpBodyApplyForceAtWorldPoint(body, cpvsub(lift, cpvmult(v, linear)), at);
    const double spinDamping = std::min(damping * area, cpBodyGetMoment(body) / kStep);
    cpBodySetTorque(body, cpBodyGetTorque(body) - cpBodyGetAngularVelocity(body) * spinDamping);
  }
}

void PeerSteps() {
  PeerScene& scene = Peer();
  for (int step = 0; step < kSteps; ++step) {
    PeerForces(scene);
    cpSpaceStep(scene.space, kStep);
  }
}

// The discs' mean heights once both scenes ran their steps: both float near the surface.
bool BothFloat(double& engineMean, double& peerMean) {
  engineMean = peerMean = 0.0;
  for (int i = 0; i < kDiscs; ++i) {
    engineMean += Scene().bodies[static_cast<size_t>(i)]->GetEngineBody()->transform.position.y;
    peerMean += cpBodyGetPosition(Peer().bodies[static_cast<size_t>(i)]).y;
  }
  engineMean /= kDiscs;
  peerMean /= kDiscs;
  return std::fabs(engineMean - kSurface) < 6.0 && std::fabs(peerMean - kSurface) < 6.0;
}

void BM_DiscsFloatingUnderAField(benchmark::State& state) {
  Scene();
  Peer();
  ResetEngineScene();
  ResetPeerScene();
  EngineSteps();
  PeerSteps();
  double engineMean = 0.0, peerMean = 0.0;
  if (!BothFloat(engineMean, peerMean)) {
    static std::string message;
    message = "the two scenes did not float alike: mean heights " + std::to_string(engineMean) + " and " +
              std::to_string(peerMean);
    state.SkipWithError(message.c_str());
    return;
  }
  state.counters["engine_mean_y"] = engineMean;
  state.counters["peer_mean_y"] = peerMean;
  TimeResetScenes(state, ResetEngineScene, EngineSteps, ResetPeerScene, PeerSteps, static_cast<double>(kSteps));
}
BENCHMARK(BM_DiscsFloatingUnderAField)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return RunPhysics2DBenchmarks(argc, argv); }
