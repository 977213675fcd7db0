// The cloth module: registers ClothComponent, owns the cloth scene (a kit scene of its own, made
// when the first cloth asks and released when a step finds none), steps it once per rendered frame
// (frame hook 70) and writes the results back into the skinned renderers, and publishes the cloth
// module interface (memory label 35) through which physics and the skinned-mesh code reach it.
#pragma once

#include <cstdint>

class PxScene;

constexpr int32_t kClothFrameHookSlot = 70;
// The smoothed step time keeps this much of itself each frame and takes the rest from the frame.
constexpr float kClothTimeKeep = 0.9f;
constexpr float kClothTimeTake = 1.0f - kClothTimeKeep;
// Frames not longer than this fetch and write back without a new step.
constexpr float kMinClothStepTime = 0.0001f;

void RegisterClothClasses();
void RegisterClothSimulationModule();
int32_t StartClothModule(void* slot);
int32_t StopClothModule(void* slot);
int32_t BindClothScripts(void* slot);

// The frame's cloth work (frame hook 70): StepClothScene, then FinishClothRenderers; only while
// rendering is enabled and the current device can render.
void ClothFrameHook();
// One cloth step of frameTime (see the module's description); the smoothed time it stepped by.
void StepClothScene(float frameTime);
// entry point for tests' checks: whether the cloth scene was made; game has no reader.
PxScene* GetClothSceneIfMade();
float GetSmoothedClothStepTime();
