// A mesh's vertex channels and indices as scripts hand them over: a channel number with an element
// form (32-bit colours or float colours, 2 to 4 floats of texture coordinates) chooses the mesh's
// setter or the copy out. Channel numbers follow the mesh's channel order: 0 positions, 1 normals,
// 2 colours, 3 to 6 texture sets 0 to 3, 7 tangents.
#pragma once

#include <cstddef>
#include <cstdint>

class Mesh;

constexpr int32_t kScriptChannelPositions = 0;
constexpr int32_t kScriptChannelNormals = 1;
constexpr int32_t kScriptChannelColors = 2;
constexpr int32_t kScriptChannelFirstUV = 3;
constexpr int32_t kScriptChannelTangents = 7;

// The bytes of one element of the channel in that form; 0 for a channel or a dimension the form
// does not have (positions and normals are 3 floats, tangents 4, colours 4 bytes or 4 floats).
size_t GetScriptChannelElementSize(int32_t channel, bool colors32, int32_t dimension);

// The values (null: what the mesh's setter does with null) into the channel; false for a channel
// or dimension outside the forms, or when the mesh refused them.
bool SetMeshChannelFromScript(Mesh& mesh, int32_t channel, bool colors32, int32_t dimension, const void* values,
                              uint32_t count);
// The channel's vertex count elements into out; false (nothing written) for a channel or dimension
// outside the forms.
bool GetMeshChannelValues(const Mesh& mesh, int32_t channel, bool colors32, int32_t dimension, void* out);
// submesh -1 first reduces the mesh to one submesh and sets that one.
bool SetMeshIndicesFromScript(Mesh& mesh, int32_t submesh, int32_t topology, const int32_t* indices, uint32_t count,
                              bool recalculateBounds);
