// The life of the kit inside the program: StartPhysics and StopPhysics (the static init and clean-up
// of class 55) create and release the foundation, physics object, extensions, cooking object and
// scene; the scene is rebuilt after a scene load has emptied it. Every kit object is null before
// start-up, after shutdown, or when its creation failed (reported with 0x8011): physics then does
// nothing and the program runs on. Main thread only.
#pragma once

#include <cstdint>

class PxCooking;
class PxFoundation;
class PxMaterial;
class PxPhysics;
class PxScene;
class Physics3DSystem;

void StartPhysics();
void StopPhysics();
void CreatePhysicsScene(bool adaptiveForce, bool persistentContactManifold);
void DestroyPhysicsScene();
// The scene-cleared callback (bound to the system of slot 9).
void ResetPhysicsSceneIfEmpty(Physics3DSystem* system);
// Does nothing: this build's kit has no visual-debugger connection manager.
void ConnectVisualDebugger();
bool IsVisualDebuggerConnected();

// entry point for tests' checks: whether the kit's foundation was made; game has no reader.
PxFoundation* GetPhysicsFoundation();
PxPhysics* GetPhysicsSdk();
PxScene* GetPhysicsScene();
PxCooking* GetPhysicsCooking();
PxMaterial* GetPhysicsDefaultMaterial();

// The fixed steps simulated since start-up (logged at shutdown).
uint64_t GetSimulatedPhysicsStepCount();
void CountSimulatedPhysicsStep();
