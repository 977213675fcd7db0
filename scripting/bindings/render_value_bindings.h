// The binding functions that hand scripts' values to the render code: the global shader values
// and textures (GameEngine.Shader), array properties of materials (GameEngine.Material), and the vertex channels, indices and blend-shape frames of meshes
// (GameEngine.Mesh). The render code
// checks and answers with a result; these functions turn a refusal into the managed exception only
// once they hold nothing native, since a raise does not return.
#pragma once

void RegisterShaderGlobalBindings();
void RegisterShaderArrayBindings();
void RegisterMeshBlendShapeBindings();
void RegisterMeshChannelBindings();
// Shader variant lists and the warm-up of every loaded shader (GameEngine.ShaderVariantList,
// GameEngine.Shader); a script's sphere visibility groups (GameEngine.SphereGroup), whose reports
// reach scripts through the notifier their registration installs.
void RegisterShaderVariantListBindings();
void RegisterSphereGroupBindings();
