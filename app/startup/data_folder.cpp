/*
 * Finds the data folder from the executable's path, and derives the program name and the log
 * file's path. GetDataFolderPath runs LocateDataFolder once and keeps the result until
 * ReleaseDataFolderPath; DetermineLogFilePath takes the folder from its caller and does not search
 * for it.
 */
#include "app/startup/data_folder.h"

#include <unistd.h>

#include <string>

#include "foundation/files/path_operations.h"
#include "foundation/reporting/report.h"
#include "foundation/system/command_line.h"
#include "platform/files/os_files.h"

namespace {

CoreString* gDataFolder = nullptr;

std::string WithoutExtension(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  // A dot counts only past the first character of the file name: '/opt/v1.2/game' and '/opt/.game'
  // stay whole, while '/opt/game.x86_64' loses its ending.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)) return path.substr(0, dot);
  return path;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

}  // namespace

CoreString JoinFolderPath(const CoreString& folder, const char* name) {
  CoreString joined = folder;
  // An empty folder gets no slash, so the bare name stays relative instead of pointing at the
  // root.
  if (joined.Size() != 0 && joined[joined.Size() - 1] != '/') joined.Append("/");
  joined.Append(name);
  return joined;
}

bool IsDataFolder(const CoreString& folder) {
  return IsFilePath(JoinFolderPath(folder, kGlobalManagersFileName)) ||
         IsFilePath(JoinFolderPath(folder, kMainArchiveName));
}

CoreString LocateDataFolder(const char* executablePath) {
  const std::string executable = executablePath != nullptr ? executablePath : "";
  if (executable.empty()) return CoreString();
  const std::string folder = FolderOf(executable);
  // For '/opt/demo/game.x86_64' the order is '/opt/demo/game_Data', '/opt/demo/Data',
  // '/opt/demo/data'.
  const std::string candidates[] = {WithoutExtension(executable) + kDataFolderSuffix,
                                    folder + "/" + kFirstFallbackDataFolder, folder + "/" + kSecondFallbackDataFolder};
  for (const std::string& candidate : candidates) {
    CoreString path(candidate.c_str());
    if (IsDataFolder(path)) return path;
  }
  return CoreString();
}

CoreString GetDataFolderPath() {
  // An empty result is cached too: a folder that appears later is found only after a release.
  if (gDataFolder == nullptr) {
    gDataFolder = new CoreString(LocateDataFolder(OsGetExecutablePath().c_str()));
  }
  return *gDataFolder;
}

void ReleaseDataFolderPath() {
  delete gDataFolder;
  gDataFolder = nullptr;
}

CoreString GetProgramName() {
  const std::string executable = OsGetExecutablePath();
  std::string name = WithoutExtension(executable);
  const size_t slash = name.find_last_of('/');
  if (slash != std::string::npos) name = name.substr(slash + 1);
  return CoreString(name.empty() ? "game" : name.c_str());
}

CoreString DetermineLogFilePath(const CoreString& dataFolder) {
  CoreString path;
  if (!HasCommandLineOption("no-log")) {
    if (HasCommandLineOption("log-file")) path = GetCommandLineOptionValue("log-file");
    // An empty log-file value falls back to the data folder; with neither, the path stays empty
    // and null is published.
    if (path.Size() == 0 && dataFolder.Size() != 0) path = JoinFolderPath(dataFolder, kLogFileName);
  }
  SetLogTextFilePath(path.Size() != 0 ? path.CStr() : nullptr);
  // Every run starts a new log.
  if (path.Size() != 0) unlink(path.CStr());
  return path;
}
