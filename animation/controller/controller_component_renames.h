// The earlier stored names of two fields of the controller animation component, registered once at
// its class initialisation so that named reading of older scenes finds the two asset references.
#pragma once

constexpr const char* kControllerComponentTypeName = "ControllerAnimationComponent";
constexpr const char* kControllerComponentSkeletonField = "skeletonAsset";
constexpr const char* kControllerComponentFormerSkeletonField = "skeleton";
constexpr const char* kControllerComponentControllerField = "controllerAsset";
constexpr const char* kControllerComponentFormerControllerField = "controller";

void RegisterComponentFieldRenames();
