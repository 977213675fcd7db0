/*
 * Copies the managed runtime's two files into a game folder and starts the program with sanitizer
 * options set in this process's environment only around the spawn.
 */
#include "program/tests/managed_game_child.h"

#include <cstdlib>

bool AddManagedRuntime(const std::string& folder) {
  const std::string managed = folder + "/game_Data/managed";
  for (const char* name : {"libgame_script_runtime.so", "GameEngine.dll"}) {
    if (!CopyFile(std::string(ENGINE_MANAGED_FOLDER) + "/" + name, managed + "/" + name)) return false;
  }
  return true;
}

Child SpawnWithManagedRuntime(const std::vector<std::string>& arguments) {
  const char* previous = std::getenv("ASAN_OPTIONS");
  // Copied before setenv, which may invalidate the pointer that getenv returned.
  const std::string saved = previous != nullptr ? previous : "";
  setenv("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1:detect_stack_use_after_return=0", 1);
  Child child = Spawn(arguments);
  if (previous != nullptr) {
    setenv("ASAN_OPTIONS", saved.c_str(), 1);
  } else {
    unsetenv("ASAN_OPTIONS");
  }
  return child;
}
