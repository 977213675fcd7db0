// The shader checker: a small program beside the layer's library that runs vkd3d-shader on one
// blob and writes what it found. The layer starts it afresh for every blob, as a process of its
// own: the compiler asserts on some malformed programs and runs away allocating on others, and a
// child forked from the multi-threaded program could wait for ever on a lock another thread held
// at the fork.
//
// The request is the checker's standard input: a word with the kind, then the blob. The answer is
// its standard output (the layouts below); its standard error carries vkd3d-shader's messages. It
// takes the pid of the process that started it as its one argument and ends when that process does.
#pragma once

#include <cstdint>

constexpr char kD3D11ShaderCheckProgramName[] = "game_d3d11_shader_check";

// Compile to SPIR-V and scan the descriptors. Answer: status word (0 compiled and scanned, 1 not
// compiled, 2 not scanned), the messages (length word, bytes), then with status 0 the descriptor
// count and per descriptor its type, space, index and count words.
constexpr uint32_t kShaderCheckCompileAndScan = 1;
// Parse the input signature. Answer: status word (0 parsed), the element count, then per element
// its index, system value and NUL-terminated name.
constexpr uint32_t kShaderCheckParseInputs = 2;
// Never answers: spins until it is killed (the tests' stand-in for a compiler that never ends).
constexpr uint32_t kShaderCheckStall = 3;
