// A look at an assembly file's bytes before the managed runtime is handed them. The runtime trusts
// an image's headers, metadata tables and method bodies, and stops the whole process on the first
// index it finds out of range, often long after the load, when a method first runs. So every
// header, table cell, heap index, signature and method body is checked against the bounds it must
// keep, and an image that breaks one is refused at the load with the reason.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/text/core_string.h"

// True when the bytes hold a well-formed portable executable with a managed-code header whose
// metadata, heaps, tables, signatures and method bodies all keep their bounds. Otherwise false, with
// the first fault found in reason (one sentence).
bool CheckAssemblyImage(const uint8_t* data, size_t size, CoreString& reason);
