// The program as a child process with the managed runtime: the runtime library and the engine
// assembly copied into a game folder's managed-code folder, and the child started with the address
// sanitizer options the runtime needs (it keeps its allocations to the end and scans native stacks).
#pragma once

#include <string>
#include <vector>

#include "program/tests/game_child.h"

// Copies the runtime and the engine assembly into folder/game_Data/managed.
bool AddManagedRuntime(const std::string& folder);
Child SpawnWithManagedRuntime(const std::vector<std::string>& arguments);
