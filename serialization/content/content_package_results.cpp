/*
 * Turns a finished request into the package object it produced. The request chain is followed to
 * the one that carries a result holder, the holder gives up its load operation in exchange for a
 * package id, and the id is resolved to an object whose type is checked.
 */
#include "serialization/content/content_package_results.h"

#include "foundation/threads/background_operation_queue.h"
#include "objects/core/object_table.h"
#include "serialization/content/content_package.h"
#include "serialization/content/content_package_load_operation.h"

// Takes over the caller's reference: none is added here, yet one is released later.
PackageResultHolder::PackageResultHolder(ContentPackageLoadOperation* operation) : operation_(operation) {}

PackageResultHolder::~PackageResultHolder() {
  if (operation_ != nullptr) operation_->Release();
}

GlobalObjectId PackageResultHolder::GetPackageId() {
  if (packageId_ != 0 || operation_ == nullptr) return packageId_;
  // Finishing on the main thread: whatever the queue holds before the operation completes first.
  if (!operation_->IsDone()) GetBackgroundOperationQueue()->Drain();
  // The id is read before the release, which may end the operation's life. Clearing the pointer
  // makes a failed load's 0 final, so later calls return it without draining again.
  packageId_ = operation_->GetPackageId();
  operation_->Release();
  operation_ = nullptr;
  return packageId_;
}

ContentPackage* GetPackageFromFinishedRequest(ContentPackageRequestView* request) {
  // Forwarding requests chain to their inner requests; the visit count keeps a cycle from looping.
  for (int depth = 0; request != nullptr && depth < 64; ++depth) {
    // Checked for each request in the chain, so a finished outer request with an unfinished inner
    // one still gives null.
    if (!request->IsFinished()) return nullptr;
    request->Complete();
    if (request->GetKind() == kPackageRequestForwarding) {
      if (ContentPackageRequestView* inner = request->GetInnerRequest()) {
        request = inner;
        continue;
      }
    }
    PackageResultHolder* holder = request->GetResultHolder();
    if (holder == nullptr) return nullptr;
    GlobalObjectId id = holder->GetPackageId();
    Object* object = id != 0 ? ResolveObjectReference(&id) : nullptr;
    return object != nullptr && IsA(object, &ContentPackage::typeInfo) ? static_cast<ContentPackage*>(object) : nullptr;
  }
  return nullptr;
}
