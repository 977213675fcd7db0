// The per-user folders the engine keeps outside its install folder: a persistent data folder and a
// temporary folder named after the application's organization and product, and the content-cache
// root. Folders made by earlier naming schemes are still found. Results are UTF-8 paths with slashes.
#pragma once

#include "foundation/text/core_string.h"

constexpr int kFolderNameVariantCount = 4;
// What BuildOrganizationProductName puts between the two names.
constexpr const char* kOrganizationProductSeparator = "-";
// The content-cache root lies at <data home>/<kCacheRootFolder>/<cache folder>.
constexpr const char* kCacheRootFolder = "Games";           // 5 characters
constexpr const char* kCacheFolderName = "ContentCache-v2";  // 15 characters
constexpr const char* kEarlierCacheFolderName = "ContentCacheData";  // 16 characters, an earlier scheme
constexpr const char* kDataSubfolderName = "BundledContents";  // 15 characters

// $XDG_DATA_HOME, else $HOME/.local/share; computed once. Empty when neither is known.
const CoreString& GetLocalAppDataFolder();
// $TMPDIR, else /tmp; computed once.
const CoreString& GetTemporaryFolder();

// A name made with a variant's rules (0 to 3); other variants give the text unchanged.
CoreString MakeFolderNameVariant(const char* name, int variant, bool isProduct);
// organization / product, each made with the variant's rules, from the application settings.
CoreString GetOrganizationProductPath(int variant);
// Tries the variants in order; true at the first existing folder, else false with the variant-3 path.
bool FindOrganizationProductFolder(const CoreString& base, CoreString& output);
// The existing folder found, else the variant-3 folder after creating it; empty on failure.
CoreString GetPersistentDataFolder();
CoreString GetTemporaryDataFolder();
// $XDG_CACHE_HOME, else $HOME/.cache; computed once. Empty when neither is known.
const CoreString& GetUserCacheFolder();
// The application's folder under it, found or created like the persistent one; empty on failure.
CoreString GetCacheDataFolder();
CoreString BuildOrganizationProductName(int variant);
CoreString GetDefaultContentStoreName();
CoreString GetContentCacheRoot();
// root / relative; with create, the folder is made (once, even when two threads ask) and an empty
// path comes back when it cannot be.
// entry point for callers outside the engine that keep files under the content cache: nothing in game calls it.
CoreString ResolveContentCachePath(const CoreString& relative, bool create);
// The data folder's fixed subfolder; dataFolder is the program's data folder.
CoreString GetDataFolderSubfolder(const CoreString& dataFolder);
