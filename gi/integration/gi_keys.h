// The keys the engine derives for what it hands to the GI runtime: the sky, lights and materials.
// A key starts at zero and is extended, one hash call per extension, with the values that matter to
// the runtime, so that it changes exactly when the runtime has to be told something new. The
// grouping of the extensions is part of each key: two 4-byte extensions differ from one of 8 bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gi/runtime/memory/gi_hash_key.h"

class Light;
class LightRenderData;
class Material;
class SceneRenderSettings;

// The key of two little-endian halves (read back with Half).
GiHashKey MakeGiHashKey(uint64_t first, uint64_t second);

// One SpookyHash call over the bytes with the key's halves as seeds; the result replaces the key.
void ExtendGiHashKey(GiHashKey* key, const void* bytes, size_t length);
inline void ExtendGiHashKeyWithFloat(GiHashKey* key, float value) { ExtendGiHashKey(key, &value, sizeof value); }
inline void ExtendGiHashKeyWithWord(GiHashKey* key, int32_t value) { ExtendGiHashKey(key, &value, sizeof value); }

// trunc(f x kGiKeyQuantScale + kGiKeyQuantOffset) of each value as 32-bit integers, hashed in one
// extension from zero.
GiHashKey HashQuantizedMatrix(const float (&values)[16]);
GiHashKey HashQuantizedVector3(const float (&values)[3]);

// The sky keys of the scene's render settings. Flat: zero for a black sky colour (alpha ignored).
GiHashKey ComputeFlatAmbientKey(const SceneRenderSettings& settings);
GiHashKey ComputeTrilightAmbientKey(const SceneRenderSettings& settings);
// The sky material's key with the sun's direction.
GiHashKey ComputeSkyboxKey(const SceneRenderSettings& settings, const Material* skyMaterial);
// Everything that makes up the sky, with the mode and a fixed word, so never zero.
GiHashKey ComputeSkyKey(const SceneRenderSettings& settings);
// The same for the active scene's settings; zero when there are none.
GiHashKey ComputeSkyKey();

// A light's key from its render data and its bounce value; directional lights (type 1) do not
// depend on their position.
GiHashKey ComputeLightKey(const LightRenderData& data, float bounce);
GiHashKey ComputeLightKey(const Light& light);

// Independent of the order in which the properties were added; zero for null.
GiHashKey ComputeMaterialKey(const Material* material);
