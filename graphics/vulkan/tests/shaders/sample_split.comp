#version 450
// Reads a texture twice: through the sampler bound beside it and through a fixed sampler, at texel
// centres; the first half of the buffer takes the one, the second half the other.
layout(local_size_x = 8, local_size_y = 8) in;
layout(set = 0, binding = 0) uniform texture2D image;
layout(set = 0, binding = 1) buffer Values { uint values[]; };
layout(set = 0, binding = 2) uniform sampler own;
layout(set = 0, binding = 3) uniform sampler fixedSampler;
void main() {
  const ivec2 p = ivec2(gl_GlobalInvocationID.xy);
  const vec2 centre = (vec2(p) + 0.5) / 8.0;
  values[p.y * 8 + p.x] = packUnorm4x8(texelFetch(sampler2D(image, own), p, 0));
  values[64 + p.y * 8 + p.x] = packUnorm4x8(textureLod(sampler2D(image, fixedSampler), centre, 0.0));
}
