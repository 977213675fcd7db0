// The animation module's script functions: skeleton assets built from a rig description that
// scripts fill (GameEngine.Animation.SkeletonAsset) and the humanoid pose transfer
// (GameEngine.Animation.HumanoidPoseAccess), and the controller component's parameters, layers and
// states (GameEngine.Animation.ControllerAnimationComponent). Registered through the module
// registry's binding list.
#pragma once

void RegisterAnimationScriptBindings();
void RegisterAnimationRuntimeBindings1();
void RegisterAnimationRuntimeBindings2();
void RegisterAnimationRuntimeBindings3();
void RegisterAnimationRuntimeBindings4();
void RegisterGraphNodeBindings();
void RegisterGraphDrivenComponentBindings();
void RegisterClipAssetBindings();
void RegisterAnimationRuntimeBindings5();
void RegisterClipOverrideBindings();
void RegisterAnimationRuntimeBindings6();
void RegisterAnimationRuntimeBindings7();
void RegisterAnimationRuntimeBindings8();
void RegisterAnimationRuntimeBindings9();
void RegisterAnimationRuntimeBindings10();
void RegisterAnimationRuntimeBindings11();
void RegisterAnimationRuntimeBindings12();
void RegisterAnimationRuntimeBindings13();
// Every block above, in the order the module registers them.
void RegisterAllAnimationScriptBindings();
