/*
 * Builds a library path from the executable's folder, keeping its last slash so the name follows
 * directly.
 */
#include "graphics/device/backend_library_path.h"

#include "platform/files/os_files.h"

std::string GetProgramFolderLibraryPath(const char* name) {
  std::string path = OsGetExecutablePath();
  const size_t slash = path.rfind('/');
  path = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  return path + name;
}
