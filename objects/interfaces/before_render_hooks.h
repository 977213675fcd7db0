// The two optional functions run before a camera renders on demand (not for preview cameras): the
// first with the camera, the second without. Whoever owns what must happen then (the program layer)
// installs them; with none installed nothing runs. Any thread may install; the main thread runs them.
#pragma once

using BeforeRenderHookWithCamera = void (*)(void* camera);
using BeforeRenderHook = void (*)();

// Null leaves that hook out.
// Tests replace the two hooks here; `game` installs none: no subsystem must run before an on-demand render beyond the
// on-demand camera event list.
void SetBeforeRenderHooks(BeforeRenderHookWithCamera first, BeforeRenderHook second);
void RunBeforeRenderHooks(void* camera);
