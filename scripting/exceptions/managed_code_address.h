// What a native code address in compiled managed code is: its method, the method's full name and
// assembly, and the source file and line. Installed into the call-stack writer while the runtime
// runs, so that crash reports and call-stack texts name managed frames.
#pragma once

#include <cstdint>

#include "foundation/text/core_string.h"

struct ManagedCodeLocation {
  int32_t line = 0;
  CoreString file;
  CoreString methodName;
  CoreString fullName;
  CoreString assemblyName;
};

// False, with location untouched, without a script manager or a current domain, or when the
// address is not in compiled managed code.
bool DescribeManagedCodeAddress(const void* address, ManagedCodeLocation& location);
void InstallManagedCodeAddressDescriber();
void UninstallManagedCodeAddressDescriber();
