// A small world for the world, contact and contact-manager tests: gravity (0, -10), a static
// ground box whose top is at y = 0, and a listener that records every callback in order.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "physics2d/engine/world.h"

// Builds a world with one ground box for each test and offers helpers that add bodies and shapes
// to it. SetUp registers the listener for contact callbacks only; a test that wants removal events
// must register it through SetRemovalCallbacks as well. All events go into one list in call order,
// so a test that looks at a single phase clears the list first. TestMassOwner2D holds plain
// settings that a body description can point to; it must be alive whenever that body's mass is
// reset.
constexpr float kFixtureStep2D = 0.02f;
constexpr int32_t kFixtureVelocityPasses2D = 8;
constexpr int32_t kFixturePositionPasses2D = 3;

class RecordingListener2D : public ContactCallbacks2D, public RemovalCallbacks2D {
 public:
  void OnContactBegin(Contact2D* contact) override { Record("begin", contact); }
  void OnContactEnd(Contact2D* contact) override { Record("end", contact); }
  void OnBeforeSolve(Contact2D* contact, const ContactGeometry2D&) override { Record("before", contact); }
  void OnAfterSolve(Contact2D* contact, const ContactImpulses2D&) override { Record("after", contact); }
  // Removals only add their name; they do not run onEvent.
  void OnBodyShapeRemoved(BodyShape2D*) override { events.push_back("shape-removed"); }
  void OnConstraintRemoved(Constraint2D*) override { events.push_back("constraint-removed"); }

  std::vector<std::string> events;
  std::function<void(Contact2D*)> onEvent;  // runs inside every contact callback

 private:
  void Record(const char* name, Contact2D* contact) {
    // The name is stored before the hook runs, so the hook already finds the current event in the
    // list.
    events.push_back(name);
    if (onEvent) onEvent(contact);
  }
};

// The mass settings of a rigid-body component.
class TestMassOwner2D : public BodyMassOwner2D {
 public:
  explicit TestMassOwner2D(float ownerMass) : mass(ownerMass) {}
  float OwnerMass() const override { return mass; }
  bool UsesAutomaticMass() const override { return automatic; }
  // Overwrites the owner's own mass, so a test reads the written-back value from the same field it
  // set.
  void StoreAutomaticMass(float value) override { mass = value; }
  bool HasInertiaOverride() const override { return hasInertia; }
  float InertiaOverride() const override { return inertia; }
  bool HasCentreOverride() const override { return hasCentre; }
  Float2 CentreOverride() const override { return centre; }
  void RefreshAxisLocks(bool rebuild) override {
    ++axisLockRefreshes;
    lastRebuild = rebuild;
  }

  float mass;
  bool automatic = false;
  bool hasInertia = false;
  float inertia = 0.0f;
  bool hasCentre = false;
  Float2 centre = {0.0f, 0.0f};
  int axisLockRefreshes = 0;
  // Starts as true so that a later false proves a refresh took place.
  bool lastRebuild = true;
};

class WorldFixture2D : public ::testing::Test {
 protected:
  void SetUp() override {
    world = std::make_unique<PhysicsWorld2D>(Float2{0.0f, -10.0f});
    world->SetContactCallbacks(&listener);
    BodyDescription2D description;
    description.bodyType = kBodyStatic;
    description.position = {0.0f, -0.5f};
    ground = world->CreateBody(description);
    // Half height 0.5 around y = -0.5 puts the top at 0; half width 20 makes the ground end at x =
    // -20 and 20, and a body beyond that falls past it.
    AddBox(ground, 20.0f, 0.5f);
  }

  Body2DCore* MakeBody(int32_t type, Float2 position, BodyMassOwner2D* owner = nullptr, bool awake = true) {
    BodyDescription2D description;
    description.bodyType = type;
    description.position = position;
    description.owner = owner;
    description.awake = awake ? 1 : 0;
    return world->CreateBody(description);
  }

  BodyShape2D* AddShape(Body2DCore* body, const Shape2D& shape, float density = 1.0f, bool trigger = false) {
    BodyShapeDescription2D description;
    description.shape = &shape;
    description.density = density;
    description.trigger = trigger ? 1 : 0;
    // The true makes the new shape count in the body's mass at once; a test that wants to choose
    // the moment passes false to AddShape and calls ResetMass itself.
    return body->AddShape(description, true);
  }

  BodyShape2D* AddBox(Body2DCore* body, float hx, float hy, float density = 1.0f, bool trigger = false) {
    PolygonShape2D box;
    box.MakeBox(hx, hy);
    return AddShape(body, box, density, trigger);
  }

  // One contact update as a step runs it: new pairs, then the update, with the world locked.
  void UpdateLocked() {
    // No Advance runs here, so the lock is set by hand; callbacks fired by the update then meet a
    // world that refuses changes.
    world->worldFlags |= kWorldLocked;
    world->contacts.GatherNewPairs();
    world->contacts.UpdateContacts();
    // Only the lock bit is cleared. Left set, it would make later calls such as CreateBody return
    // null.
    world->worldFlags &= ~static_cast<uint32_t>(kWorldLocked);
  }

  std::unique_ptr<PhysicsWorld2D> world;
  RecordingListener2D listener;
  Body2DCore* ground = nullptr;
};
