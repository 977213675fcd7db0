/*
 * Turns a native address into method, assembly and source names by asking the managed runtime
 * which compiled method contains it. The call-stack writer reaches this lookup through an adapter
 * that exists for it only between install and uninstall.
 */
#include "scripting/exceptions/managed_code_address.h"

#include "app/diagnostics/call_stack_writer.h"
#include "objects/interfaces/global_slots.h"
#include "scripting/script_runtime_api.h"

namespace {

// Fills out only after a successful lookup; the assembly name is not passed on.
bool DescribeForCallStacks(uint64_t address, ManagedCodeAddressInfo& out) {
  ManagedCodeLocation location;
  if (!DescribeManagedCodeAddress(reinterpret_cast<const void*>(static_cast<uintptr_t>(address)), location)) {
    return false;
  }
  out.methodName = location.methodName;
  out.fullName = location.fullName;
  out.sourceFile = location.file;
  out.lineNumber = static_cast<uint32_t>(location.line);
  return true;
}

}  // namespace

bool DescribeManagedCodeAddress(const void* address, ManagedCodeLocation& location) {
  // Checked before the first runtime call, so without a script manager the runtime is not asked.
  if (!HasGlobalSlot(kSlotScriptManager)) return false;
  ManagedDomain* domain = gScriptRuntimeApi.RuntimeDomainGetCurrent();
  if (domain == nullptr) return false;
  ManagedCodeInfo* info = gScriptRuntimeApi.RuntimeFindCodeInfo(domain, const_cast<void*>(address));
  if (info == nullptr || info->method == nullptr) return false;
  ManagedMethod* method = info->method;
  location.methodName.Assign(gScriptRuntimeApi.RuntimeMethodGetName(method));
  // The runtime allocates this text, so it is freed here; on null, fullName keeps its earlier
  // value.
  if (char* fullName = gScriptRuntimeApi.RuntimeMethodGetFullName(method, 1)) {
    location.fullName.Assign(fullName);
    gScriptRuntimeApi.RuntimeFree(fullName);
  }
  ManagedImage* image = gScriptRuntimeApi.RuntimeClassGetImage(gScriptRuntimeApi.RuntimeMethodGetClass(method));
  location.assemblyName.Assign(image != nullptr ? gScriptRuntimeApi.RuntimeImageGetName(image) : "");
  // The source lookup takes an offset into the method: address 0x1040 in code starting at 0x1000
  // gives 0x40.
  auto offset = static_cast<uint32_t>(static_cast<const char*>(address) - static_cast<const char*>(info->codeStart));
  // Without a source location the result is still true, and file and line stay as the caller
  // passed them.
  if (ManagedSourceLocation* source = gScriptRuntimeApi.RuntimeGetSourceLocation(method, offset, domain)) {
    location.file.Assign(source->file != nullptr ? source->file : "");
    location.line = source->line;
    gScriptRuntimeApi.RuntimeFree(source);
  }
  return true;
}

void InstallManagedCodeAddressDescriber() { SetManagedCodeAddressDescriber(DescribeForCallStacks); }
void UninstallManagedCodeAddressDescriber() { SetManagedCodeAddressDescriber(nullptr); }
