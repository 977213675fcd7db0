// The folder the program works from: found beside the executable, named after it, or under one of
// two fallback names; and the fixed names of what it holds.
#pragma once

#include "foundation/text/core_string.h"

constexpr const char* kDataFolderSuffix = "_Data";
constexpr const char* kFirstFallbackDataFolder = "Data";
constexpr const char* kSecondFallbackDataFolder = "data";
constexpr const char* kGlobalManagersFileName = "globalmanagers";
constexpr const char* kMainArchiveName = "data.pack";
constexpr const char* kBuiltinResourcesFileName = "builtin_resources";
constexpr const char* kPreloadFileName = "globalmanagers.assets";
constexpr const char* kLogFileName = "game.log";

// The folder holds the global-managers file or the main resource archive.
bool IsDataFolder(const CoreString& folder);
// The first candidate of the executable at executablePath that IsDataFolder accepts: its path without
// the extension followed by the suffix, then its folder joined with each fallback name. Empty when
// none qualifies.
CoreString LocateDataFolder(const char* executablePath);
// The data folder of this program, searched on the first call and cached.
CoreString GetDataFolderPath();
void ReleaseDataFolderPath();
// The program's file name without folder and extension ("game").
CoreString GetProgramName();
// Chooses, publishes and empties the log file: none with -no-log, the -log-file value, else the data
// folder's log file.
CoreString DetermineLogFilePath(const CoreString& dataFolder);
// The folder joined with a name, with one '/' between.
CoreString JoinFolderPath(const CoreString& folder, const char* name);
