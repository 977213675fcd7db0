// The 2D engine's constraints in whole steps against Chipmunk 7 (through its public API) on the same
// scenes: a chain of 100 boxes joined by pivots hanging from the ground; 50 cars, each a chassis on
// two spring suspensions with driven wheels, over a ground box; and 200 boxes on limited rails.
// 500 steps of 1/60 s, gravity (0, -10), sleep after 0.5 s below 0.01 units/s on both sides; the engine runs 8 velocity and 3 position passes, the peer
// its one pass count of 8. The peer's pivots are pivot joints; each suspension is a groove joint
// with a damped spring along the groove and a simple motor; each rail a groove joint whose ends are
// the limits with a gear joint of ratio 1 holding the angle. Further scenes: a bridge of 60 planks
// joined by bonds (peer: pivot plus gear joint); 100 boxes hanging by spans, every other one soft
// (peer: pin joints and damped springs); 100 boxes falling onto tethers (peer: slide joints from 0);
// 50 braked and 50 offset-driven boxes (peer: pivot plus gear joint with force limits, the brake's
// with no bias); 20 boxes dragged to targets (peer: pivot joints to kinematic bodies with a maximum
// force); 10 pairs of ground-pivoted boxes coupled with ratio 1 (peer: gear joints). Only the steps
// are timed; the counters also give the dynamic bodies still awake after the last run. The peer has
// no cable and no coupling of a pivot with a rail: 10 cables and 10 such couplings are timed as one
// set-up, 8 velocity and 3 position passes over the same solver arrays against plain reference
// code of the same rows written here.
#include <benchmark/benchmark.h>
#include <chipmunk/chipmunk.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "bench/bench_support.h"
#include "bench/chipmunk_peer_scene.h"
#include "physics2d/engine/constraints/bond_constraint_2d.h"
#include "physics2d/engine/constraints/brake_offset_constraints_2d.h"
#include "physics2d/engine/constraints/cable_constraint_2d.h"
#include "physics2d/engine/constraints/drag_constraint_2d.h"
#include "physics2d/engine/constraints/coupling_constraint_2d.h"
#include "physics2d/engine/constraints/pivot_constraint_2d.h"
#include "physics2d/engine/constraints/rail_constraint_2d.h"
#include "physics2d/engine/constraints/span_tether_constraints_2d.h"
#include "physics2d/engine/constraints/suspension_constraint_2d.h"
#include "physics2d/engine/engine_constants.h"
#include "physics2d/engine/world.h"
#include "physics2d/tests/engine/constraint_definitions_2d.h"

namespace {

// Each engine function builds a fresh world and returns the nanoseconds TimeEngine measured; its
// peer function builds the matching space and returns PeerScene::Time. RunScene adds up such a
// pair per iteration and then reads the awake counts, which both sides leave in globals because
// their scenes are gone by then. The cable and rail coupling benchmark works differently: it
// builds one SolveScene, never steps its world, and lets the engine's constraints and the
// reference rows solve over the same pose and motion arrays. Those arrays are copied back from
// their start values before each solve, and a body's islandIndex is its place in all of them.
constexpr int kSteps = 500;
// 500 steps of this length simulate about 8.3 seconds, long enough for scenes that come to rest to
// pass the 0.5 s sleep delay.
constexpr float kStep = 1.0f / 60.0f;
constexpr double kPi = 3.14159265358979;

// Chain: links of 1 x 0.25 laid out horizontally from the pivot at (0, 30); links never collide.
constexpr int kChainLinks = 100;
// Cars: chassis 2 x 0.5 (mass 1), wheels of radius 0.4 (density 1) 0.8 either side, 4 apart.
constexpr int kCars = 50;
constexpr float kWheelRadius = 0.4f;
// The engine takes frequency and damping ratio as they are; PeerCars turns them into a stiffness
// and a damping coefficient.
constexpr float kSpringFrequency = 4.0f;
constexpr float kSpringDamping = 0.7f;
constexpr float kWheelSpeed = -4.0f;
constexpr float kWheelTorque = 20.0f;
// Rails: unit boxes on a diagonal axis, limits [-1, 1], 3 apart.
constexpr int kRails = 200;

// Holds one world for one run. Each scene function declares its own, so every iteration starts
// from the same layout and no sleeping state or accumulated impulse carries over.
struct EngineScene {
  std::unique_ptr<PhysicsWorld2D> world = std::make_unique<PhysicsWorld2D>(Float2{0.0f, -10.0f});

  Body2DCore* Body(int32_t type, Float2 position) {
    BodyDescription2D description;
    description.bodyType = type;
    description.position = position;
    return world->CreateBody(description);
  }
  // Takes half extents, while the peer's box functions take full sizes: the chain's 0.5 and 0.125
  // here are 1.0 and 0.25 there. The friction of 0.7 must stay equal to the one passed to the
  // peer's shapes.
  void Box(Body2DCore* body, float hx, float hy, float density, int16_t group = 0) {
    PolygonShape2D box;
    box.MakeBox(hx, hy);
    BodyShapeDescription2D shape;
    shape.shape = &box;
    shape.density = density;
    shape.friction = 0.7f;
    shape.bits.group = group;
    body->AddShape(shape, true);
  }
};

// Dynamic bodies still awake after the last engine run, for the counters.
int gEngineAwake = 0;

// Only the Advance calls are inside the timer; building the scene and counting bodies are not. The
// count is overwritten by each run, so the reported value belongs to the last one. Static bodies
// are left out, which keeps the ground from being counted.
double TimeEngine(EngineScene& scene) {
  const double ns = TimeNanoseconds([&] {
    for (int i = 0; i < kSteps; ++i) scene.world->Advance(kStep, 8, 3);
  });
  gEngineAwake = 0;
  for (Body2DCore* body = scene.world->bodyList; body != nullptr; body = body->nextBody) {
    if (body->bodyType == kBodyDynamic && body->IsAwake()) ++gEngineAwake;
  }
  return ns;
}

// A unit box (density 1) of the engine scene.
Body2DCore* UnitBox(EngineScene& scene, Float2 at) {
  // Half extents of 0.5 at density 1 give a mass of 1, the mass the peer's unit boxes are created
  // with.
  Body2DCore* box = scene.Body(kBodyDynamic, at);
  scene.Box(box, 0.5f, 0.5f, 1.0f);
  return box;
}

// Link i covers x from i to i + 1, so joint i sits at (i, 30). The chain starts out straight and
// level and swings down from its left end.
double EngineChain() {
  EngineScene scene;
  Body2DCore* ground = scene.Body(kBodyStatic, {0.0f, 0.0f});
  Body2DCore* previous = ground;
  for (int i = 0; i < kChainLinks; ++i) {
    Body2DCore* link = scene.Body(kBodyDynamic, {0.5f + static_cast<float>(i), 30.0f});
    scene.Box(link, 0.5f, 0.125f, 1.0f, -1);
    auto pivot = DefinitionBetween2D<PivotConstraintDef2D>(kConstraintPivot, previous, link);
    // The shared world point is turned into the previous body's frame. For link 1 the previous
    // link is centred at (0.5, 30), so (1, 30) becomes (0.5, 0); for link 0 the ground at the
    // origin leaves (0, 30) as it is.
    pivot.firstAnchor = previous->transform.ApplyInverse({static_cast<float>(i), 30.0f});
    pivot.secondAnchor = {-0.5f, 0.0f};
    scene.world->CreateConstraint(pivot);
    previous = link;
  }
  return TimeEngine(scene);
}

double EngineCars() {
  EngineScene scene;
  Body2DCore* ground = scene.Body(kBodyStatic, {0.0f, -0.5f});
  // Half extents of 200 by 0.5 around (0, -0.5) put the top at y = 0 and reach x = 200, past the
  // last car at x = 196.
  scene.Box(ground, 4.0f * kCars, 0.5f, 0.0f);
  CircleShape2D circle;
  circle.radius = kWheelRadius;
  for (int i = 0; i < kCars; ++i) {
    const float x = 4.0f * static_cast<float>(i);
    Body2DCore* chassis = scene.Body(kBodyDynamic, {x, 1.2f});
    scene.Box(chassis, 1.0f, 0.25f, 1.0f);
    for (float side : {-0.8f, 0.8f}) {
      // A wheel centre at 0.5 with radius 0.4 starts 0.1 above the ground, so the cars drop a
      // little before the springs take load.
      Body2DCore* wheel = scene.Body(kBodyDynamic, {x + side, 0.5f});
      BodyShapeDescription2D shape;
      shape.shape = &circle;
      shape.density = 1.0f;
      shape.friction = 0.9f;
      wheel->AddShape(shape, true);
      SuspensionConstraintDef2D suspension;
      suspension.kind = kConstraintSuspension;
      // The wheel's own centre is the anchor and the axis points straight up, so the wheel travels
      // vertically relative to the chassis.
      suspension.SetFromWorld(chassis, wheel, wheel->transform.position, {0.0f, 1.0f});
      suspension.springFrequency = kSpringFrequency;
      suspension.springDamping = kSpringDamping;
      suspension.driveOn = 1;
      suspension.driveSpeed = kWheelSpeed;
      suspension.driveTorqueLimit = kWheelTorque;
      scene.world->CreateConstraint(suspension);
    }
  }
  return TimeEngine(scene);
}

double EngineRails() {
  EngineScene scene;
  Body2DCore* ground = scene.Body(kBodyStatic, {0.0f, 0.0f});
  for (int i = 0; i < kRails; ++i) {
    const Float2 at = {3.0f * static_cast<float>(i), 10.0f};
    Body2DCore* box = UnitBox(scene, at);
    auto rail = DefinitionBetween2D<RailConstraintDef2D>(kConstraintRail, ground, box);
    // The ground stands unturned at the origin, so a world point can serve directly as its local
    // anchor. The other scenes that attach to this ground rely on the same thing.
    rail.firstAnchor = at;
    rail.slideAxis = {1.0f, -1.0f};
    rail.limitOn = 1;
    rail.lowerLimit = -1.0f;
    rail.upperLimit = 1.0f;
    scene.world->CreateConstraint(rail);
  }
  return TimeEngine(scene);
}

constexpr int kPlanks = 60;
constexpr int kSpans = 100;
constexpr int kTethers = 100;
constexpr int kBrakes = 50;
constexpr int kOffsets = 50;
constexpr int kDrags = 20;
constexpr int kCouplings = 10;
constexpr float kSoftSpanFrequency = 2.0f;
constexpr float kSoftSpanDamping = 0.2f;
// Below the weight of a unit box (mass 1 times gravity 10), so a braked box still falls, only
// slower. The offset and drag limits of 20 and 50 are above that weight and can lift their boxes.
constexpr float kBrakeForce = 5.0f;
constexpr float kBrakeTorque = 2.0f;
constexpr float kOffsetForce = 20.0f;
constexpr float kOffsetTorque = 5.0f;
constexpr float kOffsetCatchUp = 0.3f;
constexpr float kDragForce = 50.0f;

double EngineBridge() {
  EngineScene scene;
  Body2DCore* ground = scene.Body(kBodyStatic, {0.0f, 0.0f});
  Body2DCore* previous = ground;
  // Runs one past the last plank: 60 planks need 61 bonds. On the last pass plank stays the
  // ground, which fixes the far end at (60, 10).
  for (int i = 0; i <= kPlanks; ++i) {
    Body2DCore* plank = ground;
    if (i < kPlanks) {
      plank = scene.Body(kBodyDynamic, {0.5f + static_cast<float>(i), 10.0f});
      scene.Box(plank, 0.5f, 0.125f, 1.0f, -1);
    }
    auto bond = DefinitionBetween2D<BondConstraintDef2D>(kConstraintBond, previous, plank);
    // Both anchors come from the same world point, so each bond starts with no position error
    // whether its sides are planks or the ground.
    bond.firstAnchor = previous->transform.ApplyInverse({static_cast<float>(i), 10.0f});
    bond.secondAnchor = plank->transform.ApplyInverse({static_cast<float>(i), 10.0f});
    scene.world->CreateConstraint(bond);
    previous = plank;
  }
  return TimeEngine(scene);
}

double EngineSpans() {
  EngineScene scene;
  Body2DCore* ground = scene.Body(kBodyStatic, {0.0f, 0.0f});
  for (int i = 0; i < kSpans; ++i) {
    const float x = 3.0f * static_cast<float>(i);
    Body2DCore* box = UnitBox(scene, {x, 8.0f});
    auto span = DefinitionBetween2D<SpanConstraintDef2D>(kConstraintSpan, ground, box);
    span.firstAnchor = {x + 1.0f, 10.0f};
    // The box centre is 1 to the side of and 2 below the ground anchor, so sqrt(1 + 4) is the
    // distance it starts at and neither the rigid nor the soft spans begin stretched.
    span.restLength = std::sqrt(5.0f);
    // Odd spans are the soft ones. PeerSpans has to split on the same parity or the two scenes
    // would differ.
    if (i % 2 == 1) {
      span.springFrequency = kSoftSpanFrequency;
      span.springDamping = kSoftSpanDamping;
    }
    scene.world->CreateConstraint(span);
  }
  return TimeEngine(scene);
}

double EngineTethers() {
  EngineScene scene;
  Body2DCore* ground = scene.Body(kBodyStatic, {0.0f, 0.0f});
  for (int i = 0; i < kTethers; ++i) {
    const float x = 3.0f * static_cast<float>(i);
    // Starts about 0.71 from its anchor with a tether of 2, so the box falls freely until the
    // tether pulls tight.
    Body2DCore* box = UnitBox(scene, {x + 0.5f, 9.5f});
    auto tether = DefinitionBetween2D<TetherConstraintDef2D>(kConstraintTether, ground, box);
    tether.firstAnchor = {x, 10.0f};
    tether.tetherLength = 2.0f;
    scene.world->CreateConstraint(tether);
  }
  return TimeEngine(scene);
}

double EngineBrakesAndOffsets() {
  EngineScene scene;
  Body2DCore* ground = scene.Body(kBodyStatic, {0.0f, 0.0f});
  for (int i = 0; i < kBrakes + kOffsets; ++i) {
    const Float2 at = {3.0f * static_cast<float>(i), 10.0f};
    Body2DCore* box = UnitBox(scene, at);
    if (i < kBrakes) {
      auto brake = DefinitionBetween2D<BrakeConstraintDef2D>(kConstraintBrake, ground, box);
      brake.firstAnchor = at;
      brake.forceLimit = kBrakeForce;
      brake.torqueLimit = kBrakeTorque;
      scene.world->CreateConstraint(brake);
    } else {
      auto offset = DefinitionBetween2D<OffsetDriveConstraintDef2D>(kConstraintOffsetDrive, ground, box);
      // The target is one unit above the start and half a radian turned, so the drive has an error
      // to work off from the first step.
      offset.offsetPosition = {at.x, at.y + 1.0f};
      offset.offsetAngle = 0.5f;
      offset.forceLimit = kOffsetForce;
      offset.torqueLimit = kOffsetTorque;
      offset.catchUpFactor = kOffsetCatchUp;
      scene.world->CreateConstraint(offset);
    }
  }
  return TimeEngine(scene);
}

double EngineDrags() {
  EngineScene scene;
  Body2DCore* ground = scene.Body(kBodyStatic, {0.0f, 0.0f});
  for (int i = 0; i < kDrags; ++i) {
    const float x = 3.0f * static_cast<float>(i);
    Body2DCore* box = UnitBox(scene, {x, 8.0f});
    auto drag = DefinitionBetween2D<DragConstraintDef2D>(kConstraintDrag, ground, box);
    // The target is given in world space, while secondAnchor is a point of the box off its centre.
    // The pull therefore turns the box as well as lifting it.
    drag.targetPoint = {x + 1.0f, 12.0f};
    drag.secondAnchor = {0.25f, 0.25f};
    drag.forceLimit = kDragForce;
    scene.world->CreateConstraint(drag);
  }
  return TimeEngine(scene);
}

double EngineCouplings() {
  EngineScene scene;
  Body2DCore* ground = scene.Body(kBodyStatic, {0.0f, 0.0f});
  for (int i = 0; i < kCouplings; ++i) {
    Constraint2D* pivots[2];
    for (int side = 0; side < 2; ++side) {
      // The boxes of a pair stand 3 apart. Each is 2 by 0.5, with a half diagonal of about 1.03,
      // so they can turn fully without touching.
      const Float2 at = {6.0f * static_cast<float>(i) + 3.0f * static_cast<float>(side), 10.0f};
      Body2DCore* box = scene.Body(kBodyDynamic, at);
      scene.Box(box, 1.0f, 0.25f, 1.0f);
      // Only the first box starts spinning, so the coupling has to set the other one moving. With
      // equal inertias and ratio 1 the spins settle near 1.5 and -1.5.
      if (side == 0) box->spin = 3.0f;
      auto pivot = DefinitionBetween2D<PivotConstraintDef2D>(kConstraintPivot, ground, box);
      pivot.firstAnchor = at;
      pivots[side] = scene.world->CreateConstraint(pivot);
    }
    CouplingConstraintDef2D coupling;
    coupling.kind = kConstraintCoupling;
    // The coupling refers to the two pivots rather than to bodies, so both pivots have to exist
    // before it is created.
    coupling.firstDriver = pivots[0];
    coupling.secondDriver = pivots[1];
    coupling.couplingRatio = 1.0f;
    scene.world->CreateConstraint(coupling);
  }
  return TimeEngine(scene);
}

// The peer's scene: everything it creates is freed after the timed steps.
struct PeerScene {
  PeerScene() {
    space = NewPeerSpace(-10.0, 0.5, 0.01);
  }
  // Constraints go first because they point at the bodies; the shapes, bodies and space follow in
  // FreePeerSpace. Anything added to the space without going through Body, Shape or Constraint
  // would be missed here.
  ~PeerScene() {
    for (cpConstraint* c : constraints) {
      cpSpaceRemoveConstraint(space, c);
      cpConstraintFree(c);
    }
    FreePeerSpace(space, shapes, bodies);
  }
  // A copy would hold the same Chipmunk pointers and free them a second time.
  PeerScene(const PeerScene&) = delete;
  PeerScene& operator=(const PeerScene&) = delete;

  // The position is set before the body is handed out, because joints created from a world point,
  // such as cpPivotJointNew, work out their local anchors from where the bodies stand at that
  // moment.
  cpBody* Body(cpFloat mass, cpFloat moment, cpVect position) {
    cpBody* body = cpSpaceAddBody(space, cpBodyNew(mass, moment));
    cpBodySetPosition(body, position);
    bodies.push_back(body);
    return body;
  }
  cpShape* Shape(cpShape* shape, cpFloat friction) {
    cpShapeSetFriction(shape, friction);
    cpSpaceAddShape(space, shape);
    shapes.push_back(shape);
    return shape;
  }
  void Constraint(cpConstraint* constraint) {
    // Joined bodies must not push each other apart: a wheel lies so close under its chassis that a
    // compressed suspension makes them overlap.
    cpConstraintSetCollideBodies(constraint, cpFalse);
    cpSpaceAddConstraint(space, constraint);
    constraints.push_back(constraint);
  }
  // Counts after the timed steps, as the engine side does. Kinematic bodies are skipped, so the
  // drag targets don't add to the awake count.
  double Time() {
    const double ns = TimeNanoseconds([&] {
      for (int i = 0; i < kSteps; ++i) cpSpaceStep(space, kStep);
    });
    peerAwake = 0;
    for (cpBody* body : bodies) {
      if (cpBodyGetType(body) == CP_BODY_TYPE_DYNAMIC && !cpBodyIsSleeping(body)) ++peerAwake;
    }
    return ns;
  }
  // Static because RunScene reads it after the scene has been destroyed.
  static int peerAwake;

  cpSpace* space;
  std::vector<cpShape*, PeerAllocator<cpShape*>> shapes;
  std::vector<cpBody*, PeerAllocator<cpBody*>> bodies;
  std::vector<cpConstraint*, PeerAllocator<cpConstraint*>> constraints;
};

int PeerScene::peerAwake = 0;

double PeerChain() {
  PeerScene scene;
  cpBody* ground = cpSpaceGetStaticBody(scene.space);
  cpBody* previous = ground;
  const cpFloat mass = 0.25;
  for (int i = 0; i < kChainLinks; ++i) {
    cpBody* link = scene.Body(mass, cpMomentForBox(mass, 1.0, 0.25), cpv(0.5 + i, 30.0));
    cpShape* shape = scene.Shape(cpBoxShapeNew(link, 1.0, 0.25, 0.01), 0.7);
    // Shapes that share a nonzero group never collide in Chipmunk, which matches the group -1 of
    // the engine's links.
    cpShapeSetFilter(shape, cpShapeFilterNew(1, CP_ALL_CATEGORIES, CP_ALL_CATEGORIES));
    scene.Constraint(cpPivotJointNew(previous, link, cpv(i, 30.0)));
    previous = link;
  }
  return scene.Time();
}

double PeerCars() {
  PeerScene scene;
  cpBody* ground = cpSpaceGetStaticBody(scene.space);
  scene.Shape(cpBoxShapeNew2(ground, cpBBNew(-4.0 * kCars, -1.0, 4.0 * kCars, 0.0), 0.01), 0.7);
  // The disc's area at density 1, about 0.503, so the wheel weighs what the engine derives from
  // its circle.
  const cpFloat wheelMass = kPi * kWheelRadius * kWheelRadius;
  const cpFloat omega = 2.0 * kPi * kSpringFrequency;
  for (int i = 0; i < kCars; ++i) {
    const cpFloat x = 4.0 * i;
    cpBody* chassis = scene.Body(1.0, cpMomentForBox(1.0, 2.0, 0.5), cpv(x, 1.2));
    scene.Shape(cpBoxShapeNew(chassis, 2.0, 0.5, 0.01), 0.7);
    for (cpFloat side : {-0.8, 0.8}) {
      cpBody* wheel = scene.Body(wheelMass, cpMomentForCircle(wheelMass, 0, kWheelRadius, cpvzero), cpv(x + side, 0.5));
      scene.Shape(cpCircleShapeNew(wheel, kWheelRadius, cpvzero), 0.9);
      // The wheel's centre slides on a groove of the chassis; the spring rests where it starts.
      scene.Constraint(cpGrooveJointNew(chassis, wheel, cpv(side, -0.2), cpv(side, -1.2), cpvzero));
      // Stiffness is m * omega^2 and damping 2 * m * ratio * omega. With omega = 2 * pi * 4, about
      // 25.1, that gives roughly 317 and 17.7. The rest length is 0 because the spring's chassis
      // anchor is the wheel's starting point.
      scene.Constraint(cpDampedSpringNew(chassis, wheel, cpv(side, -0.7), cpvzero, 0.0, wheelMass * omega * omega,
                                         2.0 * wheelMass * kSpringDamping * omega));
      cpConstraint* motor = cpSimpleMotorNew(chassis, wheel, kWheelSpeed);
      cpConstraintSetMaxForce(motor, kWheelTorque);
      scene.Constraint(motor);
    }
  }
  return scene.Time();
}

double PeerRails() {
  PeerScene scene;
  cpBody* ground = cpSpaceGetStaticBody(scene.space);
  // A unit axis makes the groove from at - axis to at + axis exactly 2 long, the same travel as
  // limits of -1 and 1. For the first box it runs from about (-0.71, 10.71) to (0.71, 9.29).
  const cpVect axis = cpvnormalize(cpv(1.0, -1.0));
  for (int i = 0; i < kRails; ++i) {
    const cpVect at = cpv(3.0 * i, 10.0);
    cpBody* box = scene.Body(1.0, cpMomentForBox(1.0, 1.0, 1.0), at);
    scene.Shape(cpBoxShapeNew(box, 1.0, 1.0, 0.01), 0.7);
    scene.Constraint(cpGrooveJointNew(ground, box, cpvsub(at, axis), cpvadd(at, axis), cpvzero));
    scene.Constraint(cpGearJointNew(ground, box, 0.0, 1.0));
  }
  return scene.Time();
}

// A box body of mass 1 (unit box, density 1) and its shape in the peer's scene.
cpBody* PeerBox(PeerScene& scene, cpVect at, cpFloat width, cpFloat height, cpFloat mass) {
  cpBody* box = scene.Body(mass, cpMomentForBox(mass, width, height), at);
  scene.Shape(cpBoxShapeNew(box, width, height, 0.01), 0.7);
  return box;
}

// Returns the constraint so that it can be limited inside the call that adds it. A maximum bias of
// 0 turns off position correction, which leaves a joint that only resists velocity, as a brake
// does; INFINITY leaves the correction speed without a cap.
cpConstraint* Limited(cpConstraint* constraint, cpFloat maxForce, cpFloat maxBias) {
  cpConstraintSetMaxForce(constraint, maxForce);
  cpConstraintSetMaxBias(constraint, maxBias);
  return constraint;
}

double PeerBridge() {
  PeerScene scene;
  cpBody* ground = cpSpaceGetStaticBody(scene.space);
  cpBody* previous = ground;
  for (int i = 0; i <= kPlanks; ++i) {
    cpBody* plank = ground;
    if (i < kPlanks) {
      plank = PeerBox(scene, cpv(0.5 + i, 10.0), 1.0, 0.25, 0.25);
      // PeerBox has just pushed the plank's shape, so back() is that shape. This has to come
      // before another shape is added.
      cpShapeSetFilter(scene.shapes.back(), cpShapeFilterNew(1, CP_ALL_CATEGORIES, CP_ALL_CATEGORIES));
    }
    scene.Constraint(cpPivotJointNew(previous, plank, cpv(i, 10.0)));
    scene.Constraint(cpGearJointNew(previous, plank, 0.0, 1.0));
    previous = plank;
  }
  return scene.Time();
}

double PeerSpans() {
  PeerScene scene;
  cpBody* ground = cpSpaceGetStaticBody(scene.space);
  const cpFloat omega = 2.0 * kPi * kSoftSpanFrequency;
  for (int i = 0; i < kSpans; ++i) {
    const cpFloat x = 3.0 * i;
    cpBody* box = PeerBox(scene, cpv(x, 8.0), 1.0, 1.0, 1.0);
    if (i % 2 == 0) {
      // A pin joint keeps the distance its anchors have when it is created, here sqrt(5), so no
      // length is passed.
      scene.Constraint(cpPinJointNew(ground, box, cpv(x + 1.0, 10.0), cpvzero));
    } else {
      // The box has mass 1, so the stiffness is omega^2 (about 158) and the damping 2 * 0.2 *
      // omega (about 5).
      scene.Constraint(cpDampedSpringNew(ground, box, cpv(x + 1.0, 10.0), cpvzero, std::sqrt(5.0), omega * omega,
                                         2.0 * kSoftSpanDamping * omega));
    }
  }
  return scene.Time();
}

double PeerTethers() {
  PeerScene scene;
  cpBody* ground = cpSpaceGetStaticBody(scene.space);
  for (int i = 0; i < kTethers; ++i) {
    const cpFloat x = 3.0 * i;
    cpBody* box = PeerBox(scene, cpv(x + 0.5, 9.5), 1.0, 1.0, 1.0);
    scene.Constraint(cpSlideJointNew(ground, box, cpv(x, 10.0), cpvzero, 0.0, 2.0));
  }
  return scene.Time();
}

double PeerBrakesAndOffsets() {
  PeerScene scene;
  cpBody* ground = cpSpaceGetStaticBody(scene.space);
  for (int i = 0; i < kBrakes + kOffsets; ++i) {
    const cpVect at = cpv(3.0 * i, 10.0);
    cpBody* box = PeerBox(scene, at, 1.0, 1.0, 1.0);
    if (i < kBrakes) {
      scene.Constraint(Limited(cpPivotJointNew(ground, box, at), kBrakeForce, 0.0));
      scene.Constraint(Limited(cpGearJointNew(ground, box, 0.0, 1.0), kBrakeTorque, 0.0));
    } else {
      // Catching up 0.3 of the error in each step of 1/60 s is a speed of 18 per unit of error.
      // The starting offset is one unit, so 18 is used as the cap on the peer's correction speed.
      const cpFloat bias = kOffsetCatchUp / kStep;
      scene.Constraint(Limited(cpPivotJointNew2(ground, box, cpv(at.x, at.y + 1.0), cpvzero), kOffsetForce, bias));
      scene.Constraint(Limited(cpGearJointNew(ground, box, 0.5, 1.0), kOffsetTorque, bias));
    }
  }
  return scene.Time();
}

double PeerDrags() {
  PeerScene scene;
  for (int i = 0; i < kDrags; ++i) {
    const cpFloat x = 3.0 * i;
    cpBody* box = PeerBox(scene, cpv(x, 8.0), 1.0, 1.0, 1.0);
    // The target becomes kinematic, which gives it infinite mass: the joint moves only the box,
    // and the target stays at the point the engine's drag pulls towards.
    cpBody* target = scene.Body(0.0, 0.0, cpv(x + 1.0, 12.0));
    cpBodySetType(target, CP_BODY_TYPE_KINEMATIC);
    scene.Constraint(Limited(cpPivotJointNew2(target, box, cpvzero, cpv(0.25, 0.25)), kDragForce, INFINITY));
  }
  return scene.Time();
}

double PeerCouplings() {
  PeerScene scene;
  cpBody* ground = cpSpaceGetStaticBody(scene.space);
  for (int i = 0; i < kCouplings; ++i) {
    cpBody* boxes[2];
    for (int side = 0; side < 2; ++side) {
      const cpVect at = cpv(6.0 * i + 3.0 * side, 10.0);
      boxes[side] = PeerBox(scene, at, 2.0, 0.5, 1.0);
      scene.Constraint(cpPivotJointNew(ground, boxes[side], at));
    }
    cpBodySetAngularVelocity(boxes[0], 3.0);
    // The peer's gear holds ratio * angle B - angle A: -1 keeps the sum of the angles.
    scene.Constraint(cpGearJointNew(boxes[0], boxes[1], 0.0, -1.0));
  }
  return scene.Time();
}

// Each call to engine or peer is a complete run that builds, steps and frees its scene, and
// returns only the stepping time. The two alternate within an iteration, so slow drifts in machine
// speed fall on both.
void RunScene(benchmark::State& state, const std::function<double()>& engine, const std::function<double()>& peer) {
  PairedTimes times;
  for (auto _ : state) {
    times.engine += engine();
    times.peer += peer();
  }
  times.Report(state, "chipmunk", static_cast<double>(kSteps));
  state.counters["engine_awake"] = gEngineAwake;
  state.counters["chipmunk_awake"] = PeerScene::peerAwake;
}

void BM_ConstraintChain100(benchmark::State& state) { RunScene(state, EngineChain, PeerChain); }
// One iteration is already a full 500-step simulation on both sides, so the count is fixed instead
// of being left to the library to choose.
BENCHMARK(BM_ConstraintChain100)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_ConstraintCars50(benchmark::State& state) { RunScene(state, EngineCars, PeerCars); }
BENCHMARK(BM_ConstraintCars50)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_ConstraintRails200(benchmark::State& state) { RunScene(state, EngineRails, PeerRails); }
BENCHMARK(BM_ConstraintRails200)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_ConstraintBridge60(benchmark::State& state) { RunScene(state, EngineBridge, PeerBridge); }
BENCHMARK(BM_ConstraintBridge60)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_ConstraintSpans100(benchmark::State& state) { RunScene(state, EngineSpans, PeerSpans); }
BENCHMARK(BM_ConstraintSpans100)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_ConstraintTethers100(benchmark::State& state) { RunScene(state, EngineTethers, PeerTethers); }
BENCHMARK(BM_ConstraintTethers100)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_ConstraintBrakesOffsets100(benchmark::State& state) {
  RunScene(state, EngineBrakesAndOffsets, PeerBrakesAndOffsets);
}
BENCHMARK(BM_ConstraintBrakesOffsets100)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_ConstraintDrags20(benchmark::State& state) { RunScene(state, EngineDrags, PeerDrags); }
BENCHMARK(BM_ConstraintDrags20)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_ConstraintCouplings10(benchmark::State& state) { RunScene(state, EngineCouplings, PeerCouplings); }
BENCHMARK(BM_ConstraintCouplings10)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// ---- Cables and pivot-with-rail couplings against plain reference rows ----

constexpr int kCables = 10;
constexpr int kRailCouplings = 10;
constexpr int kSolveRuns = 200;

Float2 Turn(float angle, const Float2& v) { return Rotation2D::FromAngle(angle).Apply(v); }
Float2 TurnBack(float angle, const Float2& v) { return Rotation2D::FromAngle(angle).ApplyInverse(v); }

// A copy of what the rows need from a body: m and i are the inverse mass and inverse inertia, so 0
// means that pushes don't move it.
struct ReferenceBody {
  Float2 centre;  // local
  float m, i;
};

// One row that keeps lengthA + ratio * lengthB equal to total. The members up to impulse are
// filled in this order by the braces in MakeSolveScene, so their order matters. The rest are
// worked out by CableRuns.
struct ReferenceCable {
  int a, b;
  Float2 fixedA, fixedB, anchorA, anchorB;
  float ratio, total, impulse;
  Float2 rA{}, rB{}, uA{}, uB{};
  float lengthA = 0.0f, lengthB = 0.0f, mass = 0.0f;
};

// One row that keeps the wheel's angle plus ratio times the slider's travel equal to constant. The
// j members hold the row's factors for each body, already multiplied by ratio on the slider's
// side.
struct ReferenceCoupling {
  int a, b, c, d;  // wheel, slider, their bases
  Float2 anchorB, baseAnchorD, axis;
  float restA, ratio, constant, impulse;
  Float2 jvBD;
  float jwA, jwC, jwB, jwD, mass;
};

// Both sides' scene: the world's records and the reference copies of the same data.
struct SolveScene {
  EngineScene engine;
  std::vector<Constraint2D*> constraints;
  std::vector<SolverPose2D> startPoses, poses;
  std::vector<SolverMotion2D> startMotions, motions;
  std::vector<ReferenceBody> bodies;
  std::vector<ReferenceCable> cables;
  std::vector<ReferenceCoupling> couplings;

  int Add(Body2DCore* body) {
    // The index must equal the body's place in startPoses, startMotions and bodies, so all three
    // grow together here. The world is never stepped in this benchmark, so nothing renumbers the
    // bodies afterwards.
    body->islandIndex = static_cast<int32_t>(startPoses.size());
    startPoses.push_back({body->motion.c, body->motion.a});
    // Every body gets the same small velocity and spin, so the rows have velocity errors to remove
    // from the first pass.
    startMotions.push_back({{0.1f, -0.2f}, 0.3f});
    bodies.push_back({body->motion.localCentre, body->massInverse, body->inertiaInverse});
    return body->islandIndex;
  }
  Body2DCore* Box(Float2 at, float half) {
    Body2DCore* body = engine.Body(kBodyDynamic, at);
    // The shape is added before Add copies the inverse mass and inertia, because the mass comes
    // from the shape's density.
    engine.Box(body, half, half, 1.0f);
    Add(body);
    return body;
  }
};

std::unique_ptr<SolveScene> MakeSolveScene() {
  auto scene = std::make_unique<SolveScene>();
  Body2DCore* ground = scene->engine.Body(kBodyStatic, {0.0f, 0.0f});
  scene->Add(ground);
  for (int i = 0; i < kCables; ++i) {
    const float x = 6.0f * static_cast<float>(i);
    Body2DCore* a = scene->Box({x, 5.0f}, 0.5f);
    Body2DCore* b = scene->Box({x + 3.0f, 4.0f}, 0.5f);
    auto cable = DefinitionBetween2D<CableConstraintDef2D>(kConstraintCable, a, b);
    cable.firstFixedPoint = {x, 10.0f};
    cable.secondFixedPoint = {x + 3.0f, 10.0f};
    cable.firstAnchor = {0.2f, 0.5f};
    cable.secondAnchor = {-0.2f, 0.5f};
    cable.firstRunLength = 4.5f;
    cable.secondRunLength = 5.5f;
    cable.runRatio = 2.0f;
    scene->constraints.push_back(scene->engine.world->CreateConstraint(cable));
    scene->cables.push_back({a->islandIndex, b->islandIndex, cable.firstFixedPoint, cable.secondFixedPoint,
                             cable.firstAnchor, cable.secondAnchor, cable.runRatio,
                             cable.firstRunLength + cable.runRatio * cable.secondRunLength, 0.0f});
  }
  for (int i = 0; i < kRailCouplings; ++i) {
    const float x = 6.0f * static_cast<float>(i);
    Body2DCore* wheel = scene->Box({x, -5.0f}, 1.0f);
    Body2DCore* slider = scene->Box({x + 3.0f, -5.0f}, 0.5f);
    auto pivot = DefinitionBetween2D<PivotConstraintDef2D>(kConstraintPivot, ground, wheel);
    pivot.firstAnchor = {x, -5.0f};
    auto rail = DefinitionBetween2D<RailConstraintDef2D>(kConstraintRail, ground, slider);
    rail.firstAnchor = {x + 3.0f, -5.0f};
    rail.slideAxis = {1.0f, 0.0f};
    CouplingConstraintDef2D coupling;
    coupling.kind = kConstraintCoupling;
    // The pivot and rail exist only for the coupling to read. They are not put in constraints, so
    // neither side solves them and the benchmark measures the coupling row alone.
    coupling.firstDriver = scene->engine.world->CreateConstraint(pivot);
    coupling.secondDriver = scene->engine.world->CreateConstraint(rail);
    coupling.couplingRatio = 0.5f;
    auto* made = static_cast<CouplingConstraint2D*>(scene->engine.world->CreateConstraint(coupling));
    scene->constraints.push_back(made);
    ReferenceCoupling reference{};
    reference.a = wheel->islandIndex;
    reference.b = slider->islandIndex;
    reference.c = ground->islandIndex;
    reference.d = ground->islandIndex;
    reference.anchorB = rail.secondAnchor;
    reference.baseAnchorD = rail.firstAnchor;
    reference.axis = {1.0f, 0.0f};
    reference.restA = 0.0f;
    reference.ratio = coupling.couplingRatio;
    // Taken from the engine's constraint, so both sides aim at the same value.
    reference.constant = made->couplingConstant;
    scene->couplings.push_back(reference);
  }
  return scene;
}

// Both solvers call this inside their timed part, so the copying costs them the same. It restores
// poses and motions only; the accumulated impulses of the reference rows stay and become the
// starting push of the next solve.
void Reset(SolveScene& scene) {
  scene.poses = scene.startPoses;
  scene.motions = scene.startMotions;
}

void EngineSolve(SolveScene& scene) {
  Reset(scene);
  // The 8 and 3 repeat the pass counts of the loops below and must change with them. The data
  // points into the vectors, so it has to be built after Reset has filled them.
  SolverData2D data = {{kStep, 1.0f / kStep, 1.0f, 8, 3, 1}, scene.poses.data(), scene.motions.data()};
  // Preparation runs once for every constraint before the first velocity pass.
  for (Constraint2D* c : scene.constraints) c->PrepareVelocities(data);
  for (int pass = 0; pass < 8; ++pass) {
    for (Constraint2D* c : scene.constraints) c->SolveVelocities(data);
  }
  for (int pass = 0; pass < 3; ++pass) {
    for (Constraint2D* c : scene.constraints) c->SolvePositions(data);
  }
}

// Works out everything in the row that depends on the poses: lever arms, run directions and
// lengths, and the effective mass. It has to run again whenever the poses have changed, which is
// why each position pass calls it while the velocity passes share one result.
void CableRuns(ReferenceCable& k, const std::vector<ReferenceBody>& bodies, const SolverPose2D& pa,
               const SolverPose2D& pb) {
  const ReferenceBody& a = bodies[k.a];
  const ReferenceBody& b = bodies[k.b];
  k.rA = Turn(pa.angle, k.anchorA - a.centre);
  k.rB = Turn(pb.angle, k.anchorB - b.centre);
  k.uA = pa.centre + k.rA - k.fixedA;
  k.uB = pb.centre + k.rB - k.fixedB;
  k.lengthA = Length2D(k.uA);
  k.lengthB = Length2D(k.uB);
  // A run that is almost zero has no usable direction. Setting it to zero avoids a division by a
  // tiny length and takes that run out of the row.
  k.uA = k.lengthA > CableMinRun ? (1.0f / k.lengthA) * k.uA : Float2{0.0f, 0.0f};
  k.uB = k.lengthB > CableMinRun ? (1.0f / k.lengthB) * k.uB : Float2{0.0f, 0.0f};
  const float ruA = Cross2D(k.rA, k.uA), ruB = Cross2D(k.rB, k.uB);
  // The second run counts ratio times in the row and so ratio squared here: with a ratio of 2,
  // body b's part weighs four times as much. The sum is 0 only when nothing can move, and a mass
  // of 0 then turns the row off.
  const float kk = a.m + a.i * ruA * ruA + k.ratio * k.ratio * (b.m + b.i * ruB * ruB);
  k.mass = kk > 0.0f ? 1.0f / kk : 0.0f;
}

// The directions point from the fixed point to the body, so a positive impulse pulls both bodies
// towards their fixed points and b is pulled ratio times as hard. The caller passes velocities and
// spins, or centres and angles, and the arithmetic is the same for both.
void CablePush(const ReferenceCable& k, const std::vector<ReferenceBody>& bodies, float impulse, Float2& va,
               float& wa, Float2& vb, float& wb) {
  const Float2 pa = -impulse * k.uA;
  const Float2 pb = (-k.ratio * impulse) * k.uB;
  va += bodies[k.a].m * pa;
  wa += bodies[k.a].i * Cross2D(k.rA, pa);
  vb += bodies[k.b].m * pb;
  wb += bodies[k.b].i * Cross2D(k.rB, pb);
}

// Only the slider and its base are needed, because the wheel's part of the row is a plain angle
// difference whose factors are 1 in every pose. The axis and anchors are turned by the current
// angles, so the result is valid only until those bodies move.
void CouplingRows(ReferenceCoupling& k, const std::vector<ReferenceBody>& bodies, const SolverPose2D& pb,
                  const SolverPose2D& pd) {
  const ReferenceBody &a = bodies[k.a], &b = bodies[k.b], &c = bodies[k.c], &d = bodies[k.d];
  k.jwA = 1.0f;
  k.jwC = 1.0f;
  const Float2 u = Turn(pd.angle, k.axis);
  const Float2 rD = Turn(pd.angle, k.baseAnchorD - d.centre);
  const Float2 rB = Turn(pb.angle, k.anchorB - b.centre);
  k.jvBD = k.ratio * u;
  k.jwD = k.ratio * Cross2D(rD, u);
  k.jwB = k.ratio * Cross2D(rB, u);
  const float kk = a.i + c.i + k.ratio * k.ratio * (d.m + b.m) + d.i * k.jwD * k.jwD + b.i * k.jwB * k.jwB;
  k.mass = kk > 0.0f ? 1.0f / kk : 0.0f;
}

// The moving bodies a and b get the impulse with a plus sign, their bases c and d with a minus, so
// the reactions balance. The linear parts of a and c are accepted but unused, because the wheel's
// side of the row is pure rotation.
template <typename Linear, typename Angular>
void CouplingPush(const ReferenceCoupling& k, const std::vector<ReferenceBody>& bodies, float impulse,
                  Linear& xa, Angular& aa, Linear& xb, Angular& ab, Linear& xc, Angular& ac, Linear& xd,
                  Angular& ad) {
  (void)xa;
  (void)xc;
  aa += bodies[k.a].i * impulse * k.jwA;
  xb += (bodies[k.b].m * impulse) * k.jvBD;
  ab += bodies[k.b].i * impulse * k.jwB;
  ac -= bodies[k.c].i * impulse * k.jwC;
  xd -= (bodies[k.d].m * impulse) * k.jvBD;
  ad -= bodies[k.d].i * impulse * k.jwD;
}

// Mirrors EngineSolve: prepare and apply the kept impulses, 8 velocity passes, then 3 position
// passes. Cables come before couplings in every pass, the order in which MakeSolveScene fills
// constraints; since the rows run one after the other, that order is part of the result.
void ReferenceSolve(SolveScene& scene) {
  Reset(scene);
  std::vector<SolverPose2D>& p = scene.poses;
  std::vector<SolverMotion2D>& m = scene.motions;
  const std::vector<ReferenceBody>& bodies = scene.bodies;
  for (ReferenceCable& k : scene.cables) {
    CableRuns(k, bodies, p[k.a], p[k.b]);
    CablePush(k, bodies, k.impulse, m[k.a].velocity, m[k.a].spin, m[k.b].velocity, m[k.b].spin);
  }
  for (ReferenceCoupling& k : scene.couplings) {
    CouplingRows(k, bodies, p[k.b], p[k.d]);
    // The row works on copies and writes them back afterwards. Here k.c and k.d both name the
    // ground, so the two copies start equal and the write of d is the one that stays.
    SolverMotion2D a = m[k.a], b = m[k.b], c = m[k.c], d = m[k.d];
    CouplingPush(k, bodies, k.impulse, a.velocity, a.spin, b.velocity, b.spin, c.velocity, c.spin, d.velocity,
                 d.spin);
    m[k.a] = a;
    m[k.b] = b;
    m[k.c] = c;
    m[k.d] = d;
  }
  for (int pass = 0; pass < 8; ++pass) {
    for (ReferenceCable& k : scene.cables) {
      const Float2 vpa = m[k.a].velocity + CrossSpin2D(m[k.a].spin, k.rA);
      const Float2 vpb = m[k.b].velocity + CrossSpin2D(m[k.b].spin, k.rB);
      // The bracket is the rate at which total - lengthA - ratio * lengthB changes. Lambda is the
      // impulse that brings it to zero, and adding it to k.impulse keeps the sum for the next
      // solve's start.
      const float lambda = -k.mass * (-Dot2D(k.uA, vpa) - k.ratio * Dot2D(k.uB, vpb));
      k.impulse += lambda;
      CablePush(k, bodies, lambda, m[k.a].velocity, m[k.a].spin, m[k.b].velocity, m[k.b].spin);
    }
    for (ReferenceCoupling& k : scene.couplings) {
      SolverMotion2D a = m[k.a], b = m[k.b], c = m[k.c], d = m[k.d];
      // Angular speed of the wheel against its base plus ratio times the slider's speed along the
      // axis, including what the spins add at the anchors.
      const float cdot = k.jwA * a.spin - k.jwC * c.spin + Dot2D(k.jvBD, b.velocity - d.velocity) +
                         k.jwB * b.spin - k.jwD * d.spin;
      const float lambda = -k.mass * cdot;
      k.impulse += lambda;
      CouplingPush(k, bodies, lambda, a.velocity, a.spin, b.velocity, b.spin, c.velocity, c.spin, d.velocity,
                   d.spin);
      m[k.a] = a;
      m[k.b] = b;
      m[k.c] = c;
      m[k.d] = d;
    }
  }
  for (int pass = 0; pass < 3; ++pass) {
    for (ReferenceCable& k : scene.cables) {
      CableRuns(k, bodies, p[k.a], p[k.b]);
      // Runs that are longer than the total make the bracket negative and the impulse positive,
      // which pulls the bodies in. It is applied straight to centres and angles and is not added
      // to k.impulse, so position correction puts no velocity into the bodies.
      const float impulse = -k.mass * (k.total - k.lengthA - k.ratio * k.lengthB);
      CablePush(k, bodies, impulse, p[k.a].centre, p[k.a].angle, p[k.b].centre, p[k.b].angle);
    }
    for (ReferenceCoupling& k : scene.couplings) {
      SolverPose2D a = p[k.a], b = p[k.b], c = p[k.c], d = p[k.d];
      // The slider may have moved in the previous pass, so the factors and the mass are worked out
      // again before the error is measured.
      CouplingRows(k, bodies, b, d);
      const ReferenceBody& bd = bodies[k.d];
      const Float2 rB = Turn(b.angle, k.anchorB - bodies[k.b].centre);
      // Measures the slider's anchor in the base's own frame, so that the dot product with the
      // local axis gives the travel along the rail however the base is turned.
      const Float2 local = TurnBack(d.angle, rB + (b.centre - d.centre));
      const float second = Dot2D(local - (k.baseAnchorD - bd.centre), k.axis);
      // With a ratio of 0.5, a wheel turned by 0.1 is balanced by a slider moved -0.2, since 0.1 +
      // 0.5 * -0.2 = 0.
      const float error = a.angle - c.angle - k.restA + k.ratio * second - k.constant;
      // k.mass is already the inverse, so this turns it back and then divides by it; a row with
      // mass 0 gets no impulse.
      const float kk = k.mass > 0.0f ? 1.0f / k.mass : 0.0f;
      const float impulse = kk > 0.0f ? -error / kk : 0.0f;
      CouplingPush(k, bodies, impulse, a.centre, a.angle, b.centre, b.angle, c.centre, c.angle, d.centre, d.angle);
      p[k.a] = a;
      p[k.b] = b;
      p[k.c] = c;
      p[k.d] = d;
    }
  }
}

void BM_ConstraintCablesRailCouplings20(benchmark::State& state) {
  // Built once, outside the timing, and shared by both closures. That works because each solver
  // resets the poses and motions itself before it starts.
  std::unique_ptr<SolveScene> scene = MakeSolveScene();
  RunPaired(
      state, "reference", static_cast<double>(scene->constraints.size()), [&] { EngineSolve(*scene); },
      [&] { ReferenceSolve(*scene); }, kSolveRuns);
}
BENCHMARK(BM_ConstraintCablesRailCouplings20)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return RunBenchmarksOnGameHeaps(argc, argv); }
