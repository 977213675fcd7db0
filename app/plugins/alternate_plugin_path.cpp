/*
 * Looks for a plug-in library in the alternate folder and answers its path only when the file
 * exists. Otherwise the bare name comes back, which the loader recognises by comparing the two.
 */
#include "app/plugins/alternate_plugin_path.h"

#include "app/plugins/library_architecture.h"
#include "app/plugins/native_plugin_loader.h"
#include "foundation/files/path_operations.h"
#include "foundation/text/path_text.h"

CoreString ResolveAlternateNativePluginPath(const char* name) {
  const CoreString plainName(name != nullptr ? name : "");
  const CoreString dataFolder = GetNativePluginServices().GetDataFolder();
  // Without a data folder the candidate would be relative, and only absolute paths are loaded.
  if (dataFolder.Empty() || plainName.Empty()) return plainName;
  CoreString folder = AppendPathName(dataFolder, CoreString(kAlternatePluginFolderName));
  CoreString suffixed = folder;
  suffixed.Append(kAlternatePluginFolderSuffix);
  if (IsDirectoryPath(suffixed)) folder = suffixed;
  // With data folder /game/Data, name foo and the suffixed folder present, this is
  // /game/Data/NativePlugins_x86_64/foo.so.
  CoreString candidate =
      AppendPathNameWithSeparator(AppendPathName(folder, plainName), CoreString(kLibraryExtension));
  return IsFilePath(candidate) ? candidate : plainName;
}
