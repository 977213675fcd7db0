// The sample's script manager record: it names the engine's managed assembly as the game's first
// assembly, so that a game started on the sample loads it into its script domain.
#pragma once

class Object;

// Before the core classes register.
void DefineSampleScriptManagerClass();
// A new registered script manager that lists the engine assembly; null when it could not be made.
Object* NewSampleScriptManager();
