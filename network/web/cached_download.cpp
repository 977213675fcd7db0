/*
 * Forwards the stream interface to one asset download operation, created in the constructor and
 * disposed in the destructor. The state calls combine the operation's two end flags with its error
 * text, and the archive id is given out only after they report success.
 */
#include "network/web/cached_download.h"


#include "app/content/asset_download_operation.h"
#include "serialization/content/content_package.h"

Hash128 CachedDownloadVersionHash(const Hash128& hash, uint32_t version) {
  for (uint8_t byte : hash.bytes) {
    if (byte != 0) return hash;
  }
  Hash128 made;
  // Lowest byte first: version 258 fills these four bytes with 2, 1, 0, 0.
  for (int i = 0; i < 4; ++i) made.bytes[i] = static_cast<uint8_t>(version >> (8 * i));
  return made;
}

CachedDownload::CachedDownload(const CoreString& url, const Hash128& hash, uint32_t version)
    : operation_(new CachedAssetDownloadOperation(url, CachedDownloadVersionHash(hash, version), 0)) {}

CachedDownload::~CachedDownload() {
  // An archive the cache produced and nobody took goes with the download.
  operation_->Dispose();
  // Comes last, since the operation may be gone once this reference is given up.
  operation_->Release();
}

void CachedDownload::AddReference() { referenceCount_.fetch_add(1, std::memory_order_relaxed); }
void CachedDownload::Release() {
  if (referenceCount_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

void CachedDownload::SetPriority(int32_t level) { operation_->SetPriority(level); }
int32_t CachedDownload::GetPriority() { return operation_->priority; }
float CachedDownload::GetProgress() { return operation_->GetProgress(); }
float CachedDownload::GetSecondaryProgress() { return operation_->GetSecondaryProgress(); }

const char* CachedDownload::GetErrorText() {
  // The member keeps the text alive for the returned pointer, which holds until a later call
  // replaces it. IsSucceeded and HasFailed can make that call too.
  errorText_ = operation_->GetErrorText();
  return errorText_.Empty() ? nullptr : errorText_.CStr();
}

bool CachedDownload::IsDone() { return operation_->IsFinished() || operation_->IsDone(); }
bool CachedDownload::IsSucceeded() { return IsDone() && !operation_->IsFinished() && GetErrorText() == nullptr; }
// An operation that is finished without an error text is done, yet neither succeeded nor failed.
bool CachedDownload::HasFailed() { return operation_->IsFinished() && GetErrorText() != nullptr; }
void CachedDownload::Wait() { operation_->WaitForCompletion(); }
void CachedDownload::Abort() { operation_->Dispose(); }

GlobalObjectId CachedDownload::GetLoadedArchiveId() {
  if (!IsSucceeded()) return 0;
  ContentPackage* package = operation_->GetLoadedArchive();
  return package != nullptr ? package->GetObjectId() : 0;
}

CoreString CachedDownload::GetAddressText() { return operation_->GetUrl(); }
int32_t CachedDownload::GetTransferCount() const { return operation_->GetRequestCount(); }
