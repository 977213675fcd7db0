// The program's steps around the shader runtime: the property-name registry starts among the
// static-init callbacks, the shader system before the engine loads any shader, the global shader
// render state in the second start-up phase; they stop in reverse.
#pragma once

// Before InitializeEngine: the shader system, and the global render state's subscription to the
// second start-up phase. False when the shader system cannot start.
bool StartShaderRuntime();
// After the loop's shutdown: the global render state, then the shader system.
void StopShaderRuntime();
