// The binding bodies of scripts' image effects: a material made for a shader (the built-in effect
// shaders, found through the built-in assets), and one full-screen pass of every pass of a material
// from the source target, its main texture, into the destination (null: the back buffer), the draw
// a script's camera-image method makes. Main thread.
#pragma once

// The bindings read their arguments as these classes, so they come whole.
#include "render/textures/materials/material.h"
#include "render/textures/targets/render_target.h"
#include "serialization/shader/shader.h"

Material* CreateMaterialForScript(Shader& shader);
// False (reported) when the blit draws nothing: no render state, or a material without passes.
bool BlitImageForScript(Material& material, RenderTarget* source, RenderTarget* destination);
