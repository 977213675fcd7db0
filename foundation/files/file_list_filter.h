// The flags of a listed item and the filter every handler's folder listing applies to each item it
// appends.
#pragma once

#include <cstdint>

#include "foundation/files/file_system_handler.h"

// Flags of a listed item, in its handlerFields[1]; handlerFields[0] holds its modification time.
constexpr uintptr_t kFileListItemFolder = 1;
constexpr uintptr_t kFileListItemLink = 2;
constexpr uintptr_t kFileListItemHidden = 4;

// Filter bits of ExcludeFromFileList.
constexpr uint32_t kListSkipHiddenFiles = 0x02;
constexpr uint32_t kListSkipHiddenFolders = 0x04;
constexpr uint32_t kListSkipVisibleFiles = 0x08;
constexpr uint32_t kListSkipVisibleFolders = 0x10;
constexpr uint32_t kListSkipSystemNames = 0x20;
constexpr uint32_t kListSkipTemporaryFiles = 0x40;
// The extension the pack writer gives its temporary data file.
constexpr char kPackTemporaryExtension[] = ".tmp";

// True when the item just listed must be removed again; name is its last path component. A filter
// of 0 keeps everything.
bool ExcludeFromFileList(const FileListItem& item, const char* name, uint32_t filter);
