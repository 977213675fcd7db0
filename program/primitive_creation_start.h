// The services that ready-made shapes are built from, installed once the classes they use exist:
// Entity creation, the built-in mesh table, the mesh holder, the physics capsule set-up, the
// collider reset, the default material and the renderer's material slots.
#pragma once

void InstallPrimitiveCreationServices();
void UninstallPrimitiveCreationServices();
// -create-primitives: one Entity of each kind, each logged with its mesh, material and collider.
void CreatePrimitivesIfAsked();
