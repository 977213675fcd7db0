// PluginInterfaceTable: the process-wide table of engine interfaces that native plug-ins receive.
// Interfaces are published under 128-bit ids; a plug-in asks for one by id and may publish its own.
// Its first two members are the two operations, so the table a plug-in receives is a plain C
// structure of function pointers (the SysV x86-64 ABI; plug-ins are built for it).
#pragma once

#include <cstddef>
#include <cstdint>

// A 128-bit interface or event id held as four 32-bit words w0..w3; equal when all 128 bits are.
// Ordered as two unsigned 64-bit numbers, (w1:w0) first, then (w3:w2).
struct PluginGuid {
  uint32_t words[4];

  bool operator==(const PluginGuid& other) const {
    return words[0] == other.words[0] && words[1] == other.words[1] && words[2] == other.words[2] &&
           words[3] == other.words[3];
  }
  bool operator<(const PluginGuid& other) const {
    const uint64_t low = (uint64_t{words[1]} << 32) | words[0];
    const uint64_t otherLow = (uint64_t{other.words[1]} << 32) | other.words[0];
    if (low != otherLow) return low < otherLow;
    const uint64_t high = (uint64_t{words[3]} << 32) | words[2];
    const uint64_t otherHigh = (uint64_t{other.words[3]} << 32) | other.words[2];
    return high < otherHigh;
  }
};

extern "C" {
struct PluginInterfaceTable {
  void* (*GetInterface)(PluginGuid id);
  void (*RegisterInterface)(PluginGuid id, void* pointer);
};
}

// The table every plug-in receives; the same object for the whole run. Its entries are filled when
// the registry is created (on first use at the latest).
PluginInterfaceTable* GetPluginInterfaceTable();
// Makes the registry (once; false when its memory cannot be had, and then nothing is registered).
bool CreatePluginInterfaceRegistry();
// Forgets every registration; the next use makes a new, empty registry.
void DestroyPluginInterfaceRegistry();
// The interface published under id, or null.
void* GetPluginInterface(const PluginGuid& id);
// Publishes the interface of id. The first registration under an id stays: a later one, or a null
// interface, has no effect. Any thread.
void RegisterPluginInterface(const PluginGuid& id, void* pointer);
// Takes an engine publisher's interface out again (the plug-in event queue when it is destroyed);
// plug-ins cannot withdraw through the table.
void WithdrawPluginInterface(const PluginGuid& id);
// The number of registered interfaces.
size_t GetPluginInterfaceCount();
