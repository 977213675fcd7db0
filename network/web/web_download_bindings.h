// Script downloads of one address over the engine's stream requests (the table's bodies), and the
// header pairs they take. The managed download keeps its request in the word after its header and
// holds one reference to it until disposed. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/hashes/hash128.h"
#include "objects/interfaces/web_request_interface.h"

struct ManagedObject;

// Element i and i + 1 of the texts are a name and its value; a later pair of the same name wins,
// an odd last element is ignored; a null array or one of fewer than two texts gives no header.
WebRequestHeaders HeadersFromPairs(ManagedObject* texts);

// A download the managed finaliser let go: the finaliser thread only queues it, and the main thread
// stops and releases every queued one on its next frame (or at the module's stop).
void QueueDownloadRelease(StreamBase* request);
void ReleaseQueuedDownloads();
// entry point for tests' checks: how many download releases wait for the main thread; game has no reader.
size_t GetQueuedDownloadReleaseCount();

void RegisterWebDownloadBindings();
