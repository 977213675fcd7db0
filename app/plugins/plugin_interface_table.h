// PluginInterfaceTable: the process-wide table of engine interfaces that native plug-ins receive.
// Interfaces are published under 128-bit ids; a plug-in asks for one by id and may publish its own.
// Its first two members are the two operations, so the table a plug-in receives is a plain C
// structure of function pointers (the SysV x86-64 ABI; plug-ins are built for it).
#pragma once

#include <cstdint>
#include <map>

#include "foundation/threads/mutex.h"

// A 128-bit interface or event id held as four 32-bit words; equal when all 128 bits are.
struct PluginGuid {
  uint32_t words[4];

  bool operator==(const PluginGuid& other) const {
    return words[0] == other.words[0] && words[1] == other.words[1] && words[2] == other.words[2] &&
           words[3] == other.words[3];
  }
  bool operator<(const PluginGuid& other) const {
    for (int i = 0; i < 4; ++i) {
      if (words[i] != other.words[i]) return words[i] < other.words[i];
    }
    return false;
  }
};

struct PluginInterfaceTable {
  void* (*GetInterface)(PluginGuid id);
  void (*RegisterInterface)(PluginGuid id, void* pointer);
};

// The table every plug-in receives; the same object for the whole run.
PluginInterfaceTable* GetPluginInterfaceTable();
// The interface published under id, or null.
void* GetPluginInterface(const PluginGuid& id);
// Publishes (or replaces, or with null removes) the interface of id. Any thread.
void RegisterPluginInterface(const PluginGuid& id, void* pointer);
