// The managed GUI entries the native GUI calls around a participant's GUI method, in the order of
// their table: found in the engine assembly's GUI entry class once the assemblies are loaded, kept
// until they are unloaded. Without the table (no runtime, or the class missing) every call does
// nothing, the exception filter takes nothing and the display mask is 1 (display 0).
#pragma once

#include <cstdint>

#include "foundation/memory/memory_manager.h"

struct ManagedClass;
struct ManagedMethod;
struct ManagedObject;

constexpr MemoryTag kMemoryTagGuiScriptEntries = 76;
// Where the managed side keeps its entries.
constexpr const char* kGuiEntryClassName = "GuiEntryPoints";

struct GuiScriptEntryPoints {
  ManagedMethod* beginEvent;       // (display)
  ManagedMethod* callWindow;       // (function, id, skin, layout flag, width, height, style)
  ManagedClass* windowClasses[2];  // the window function's delegate class and the skin class
  ManagedMethod* displayMask;      // (script type) -> int
  ManagedMethod* filterException;  // (exception) -> bool
  ManagedMethod* beginGui;         // (mode value, instance id, layout flag)
  ManagedMethod* endGui;           // (layout flag)
  ManagedClass* contentClasses[2];  // the content and the event class
};

// The table, built on first use while the assemblies are loaded; null otherwise (or when the memory
// for it could not be had, reported).
GuiScriptEntryPoints* GetGuiScriptEntryPoints();
// Replaces the entries (null: forgets them, as when the assemblies unload). The managed class cache
// fills them from the engine assembly; tests give their own.
bool SetGuiScriptEntryPoints(const GuiScriptEntryPoints* entries);
// Registers the table's build and release with the managed class caches (once).
void RegisterGuiScriptEntryPoints();

// The calls; each does nothing when its entry is missing.
void CallGuiBeginEvent(int32_t display);
void CallGuiBeginGui(int32_t modeValue, int32_t instanceId, bool layout);
void CallGuiEndGui(bool layout);
// True when the managed GUI code handled the exception (a layout exit).
bool CallGuiExceptionFilter(ManagedObject* exception);
// The displays a script class draws on; 1 (display 0) without an entry or a class.
int32_t CallGuiDisplayMask(ManagedObject* scriptType);
