/*
 * Hands out the installed look-up, or a shared default while none is installed, so callers need no
 * null test.
 */
#include "objects/interfaces/managed_asset_lookup.h"

#include <atomic>

#include "foundation/reporting/report.h"

namespace {
ManagedAssetLookup gAbsent;
std::atomic<ManagedAssetLookup*> gInstalled{nullptr};
}  // namespace

TypeInfo* ManagedAssetLookup::FindNativeTypeForManagedType(ManagedObject*) { return nullptr; }
ManagedObject* ManagedAssetLookup::GetOrCreateScriptObject(Object*) { return nullptr; }
bool ManagedAssetLookup::IsInstanceOfManagedType(ManagedObject*, ManagedObject*) { return false; }
void ManagedAssetLookup::RaiseArgumentException(const char* message) { ENGINE_REPORT(kReportError, "%s", message); }

ManagedAssetLookup& GetManagedAssetLookup() {
  // Acquire pairs with the setter's release: a thread that sees the new pointer also sees the
  // object as it was built before installation.
  ManagedAssetLookup* installed = gInstalled.load(std::memory_order_acquire);
  return installed != nullptr ? *installed : gAbsent;
}

void SetManagedAssetLookup(ManagedAssetLookup* lookup) { gInstalled.store(lookup, std::memory_order_release); }
