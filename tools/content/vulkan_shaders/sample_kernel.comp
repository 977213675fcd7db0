#version 450
// The sample's compute kernel: each value of the source scaled and offset by the kernel's constants.
layout(local_size_x = 64) in;
layout(set = 0, binding = 0) readonly buffer Source { uint source[]; };
layout(set = 0, binding = 1) buffer Target { uint target[]; };
layout(set = 1, binding = 0) uniform KernelConstants { uint scale; uint offset; };
void main() {
  const uint i = gl_GlobalInvocationID.x;
  target[i] = source[i] * scale + offset;
}
