#version 450
// Reads a texture and a constant of set 1 and writes each texel's bytes plus the constant.
layout(local_size_x = 8, local_size_y = 8) in;
layout(set = 0, binding = 0) uniform sampler2D source;
layout(set = 0, binding = 1) buffer Values { uint values[]; };
layout(set = 1, binding = 0) uniform Constants { uint add; };
void main() {
  const ivec2 p = ivec2(gl_GlobalInvocationID.xy);
  values[p.y * 8 + p.x] = packUnorm4x8(texelFetch(source, p, 0)) + add;
}
