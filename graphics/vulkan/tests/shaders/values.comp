#version 450
// Writes each index plus two of the kernel's named values.
layout(local_size_x = 64) in;
layout(set = 0, binding = 0) buffer Values { uint values[]; };
layout(set = 0, binding = 1) uniform KernelValues { uint add; uvec4 more; };
void main() { values[gl_GlobalInvocationID.x] = gl_GlobalInvocationID.x + add + more.y; }
