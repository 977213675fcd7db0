// Getting the package a finished request produced. Requests of the web-request code (downloads of
// packages, cached downloads) are seen through ContentPackageRequestView; the package load they
// ran is kept by a PackageResultHolder until its package id is first asked for.
#pragma once

#include <cstdint>

#include "objects/core/object_ids.h"

class ContentPackage;
class ContentPackageLoadOperation;

// The request kind that forwards to an inner request or to its own package load.
constexpr int32_t kPackageRequestForwarding = 2;

// Holds a package load operation (one reference) until the package id is asked for.
class PackageResultHolder {
 public:
  explicit PackageResultHolder(ContentPackageLoadOperation* operation);
  ~PackageResultHolder();
  PackageResultHolder(const PackageResultHolder&) = delete;
  PackageResultHolder& operator=(const PackageResultHolder&) = delete;

  // The cached id; else the operation is finished on the calling (main) thread, its package id
  // cached and the operation released. 0 when it holds neither.
  GlobalObjectId GetPackageId();

 private:
  ContentPackageLoadOperation* operation_;
  GlobalObjectId packageId_ = 0;
};

class ContentPackageRequestView {
 public:
  virtual ~ContentPackageRequestView() = default;
  virtual bool IsFinished() = 0;
  virtual void Complete() = 0;
  virtual int32_t GetKind() = 0;
  virtual PackageResultHolder* GetResultHolder() = 0;
  // Kind 2: the inner request, when there is one; else the request's own result holder serves.
  virtual ContentPackageRequestView* GetInnerRequest() { return nullptr; }
};

// Null for an unfinished request and for a result that is no content package.
// entry point for scripts' package request results (no binding row in game's tables): nothing in game calls it.
ContentPackage* GetPackageFromFinishedRequest(ContentPackageRequestView* request);
