#version 450
// Skins interleaved vertices: each invocation blends the rows of its vertex's 1, 2 or 4 bones by
// their weights (as stored, not renormalised) and writes the position, normal and tangent it moved.
// Every other word of the vertex (a tangent's sign among them) is copied from the source.
layout(local_size_x = 64) in;

layout(std430, set = 0, binding = 0) readonly buffer SourceVertices { uint sourceWords[]; };
// 1 bone: one index per vertex; 2 bones: two weights then two indices; 4 bones: four and four.
layout(std430, set = 0, binding = 1) readonly buffer BoneInfluences { uint influenceWords[]; };
// Three rows per bone: the first three rows of its 4x4 matrix.
layout(std430, set = 0, binding = 2) readonly buffer BoneRows { vec4 boneRows[]; };
layout(std430, set = 0, binding = 3) writeonly buffer SkinnedVertices { uint skinnedWords[]; };

layout(push_constant) uniform SkinParameters {
  uint vertexCount;
  uint strideWords;
  uint bonesPerVertex;
  uint boneCount;
  uint normalWord;   // 0xFFFFFFFF: no normal
  uint tangentWord;  // 0xFFFFFFFF: no tangent
} parameters;

vec3 ReadVector(uint word) {
  return vec3(uintBitsToFloat(sourceWords[word]), uintBitsToFloat(sourceWords[word + 1u]),
              uintBitsToFloat(sourceWords[word + 2u]));
}

void WriteVector(uint word, vec3 value) {
  skinnedWords[word] = floatBitsToUint(value.x);
  skinnedWords[word + 1u] = floatBitsToUint(value.y);
  skinnedWords[word + 2u] = floatBitsToUint(value.z);
}

void main() {
  const uint vertex = gl_GlobalInvocationID.x;
  if (vertex >= parameters.vertexCount) return;
  const uint first = vertex * parameters.strideWords;
  for (uint w = 0u; w < parameters.strideWords; ++w) skinnedWords[first + w] = sourceWords[first + w];

  // An index past the palette reads its last bone, so that no read leaves the buffer.
  const uint lastBone = parameters.boneCount - 1u;
  vec4 row0 = vec4(0.0);
  vec4 row1 = vec4(0.0);
  vec4 row2 = vec4(0.0);
  const uint n = parameters.bonesPerVertex;
  for (uint i = 0u; i < n; ++i) {
    float weight = 1.0;
    uint bone;
    if (n == 1u) {
      bone = influenceWords[vertex];
    } else {
      weight = uintBitsToFloat(influenceWords[vertex * 2u * n + i]);
      bone = influenceWords[vertex * 2u * n + n + i];
    }
    bone = min(bone, lastBone) * 3u;
    row0 += weight * boneRows[bone];
    row1 += weight * boneRows[bone + 1u];
    row2 += weight * boneRows[bone + 2u];
  }

  const vec4 position = vec4(ReadVector(first), 1.0);
  WriteVector(first, vec3(dot(row0, position), dot(row1, position), dot(row2, position)));
  if (parameters.normalWord != 0xFFFFFFFFu) {
    const vec3 normal = ReadVector(first + parameters.normalWord);
    WriteVector(first + parameters.normalWord, vec3(dot(row0.xyz, normal), dot(row1.xyz, normal), dot(row2.xyz, normal)));
  }
  if (parameters.tangentWord != 0xFFFFFFFFu) {
    const vec3 tangent = ReadVector(first + parameters.tangentWord);
    WriteVector(first + parameters.tangentWord,
                vec3(dot(row0.xyz, tangent), dot(row1.xyz, tangent), dot(row2.xyz, tangent)));
  }
}
