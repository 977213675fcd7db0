// The capability queries of the script bindings that combine more than one capability or setting.
#pragma once

// The graphics-jobs setting of the application settings, and a device with compute programs,
// indirect arguments and at least one random-write target.
bool IsScriptBuildFeatureSupported();
// Built-in shader setting 5 names a shader that resolves and is not the default shader, and the
// device renders into render-texture format 13.
bool IsScriptBuiltinShaderFiveSupported();
