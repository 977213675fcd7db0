// Starting and stopping the managed runtime once its entries are bound, and letting threads other
// than the main thread run managed code: the background loading worker for its whole life, audio
// threads around each callback through a table of four foreign-thread attachments.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/text/core_string.h"
#include "platform/script_runtime/script_runtime_entries.h"

constexpr MemoryTag kMemoryTagScriptRuntimeStartup = 47;
// Between the assembly folders of the runtime's search path.
constexpr char kAssemblySearchPathSeparator = ':';
// The root domain's name and the runtime version the engine's assemblies are built for.
constexpr const char* kRootDomainName = "game";
constexpr const char* kRuntimeVersion = "v4.0.30319";
// The runtime's own log level.
constexpr const char* kRuntimeLogLevel = "warning";
constexpr int kForeignThreadAttachCount = 4;

// The absolute forms of the assembly folders, made at start-up; the script-domain reload tests
// folders against them.
struct ScriptRuntimeFolders {
  DynamicArray<CoreString> fullAssemblyFolders;
};

// Tells the runtime where assemblies and configuration are, sets its options and command line,
// creates the root domain, makes this thread the runtime's main thread and registers every binding
// function. False when the root domain could not be created or the runtime's object layouts are not
// those the engine reads.
bool InitializeScriptRuntime(const DynamicArray<CoreString>& assemblyFolders, const CoreString& configFolder,
                             int32_t argumentCount, char** arguments);
// Stops the runtime (once per process: it cannot be started again) and releases the folders.
void ShutdownScriptRuntime();
bool IsScriptRuntimeStarted();
// Null before start-up and after shutdown.
const ScriptRuntimeFolders* GetScriptRuntimeFolders();

// A lexical absolute form of a path (the current folder prepended, "." and ".." resolved), for
// paths that need not exist.
CoreString MakeAbsolutePathLexically(const char* path);

// For a thread other than the main thread, before it runs managed code: a non-zero token (the
// thread's id), or 0 when four other threads hold the table; nothing is attached then and the
// caller must not run managed code. Nested calls of one thread share its entry.
uint32_t AttachForeignThread(ManagedDomain* domain);
// Undoes one AttachForeignThread of this thread; the runtime detaches the thread with the last one.
// False when the thread holds no entry.
bool DetachForeignThread();

// The background worker's attachment for its whole life (to the root domain), and its end.
void AttachWorkerThreadToScriptRuntime();
void DetachWorkerThreadFromScriptRuntime();
// True when the runtime is up and this thread is attached to it (has a current domain). Detaches
// through the functions above keep the remembered answer right; a thread detached any other way
// must not call managed code afterwards.
bool IsCurrentThreadAttachedToScriptRuntime();

// One thread-local pointer the loading code saves, clears while it activates loaded objects, and
// restores.
void* GetThreadContextPointer();
void SetThreadContextPointer(void* pointer);
