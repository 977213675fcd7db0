// Asset load requests under contention: the queue's worker runs a request while the main thread
// asks for its results early and another thread asks the registry for the ids requests hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "serialization/content/content_package_load_request.h"
#include "serialization/tests/content/content_package_fakes.h"

namespace {

class RequestStressTest : public ContentPackageTest {};

TEST_F(RequestStressTest, EarlyResultsBesideTheWorkerLoadEveryObjectOnce) {
  constexpr int kAssets = 24;
  constexpr int kRounds = 40;
  std::atomic<bool> stop{false};
  // Runs through all rounds, so ids are collected while requests are made, worked on and released.
  std::thread sweeper([&] {
    DynamicArray<GlobalObjectId> ids;
    ids.tag = kMemoryTagDefault;
    while (!stop.load()) {
      ids.Clear();
      GetContentPackageRegistry()->CollectRequestedObjectIds(ids);
    }
    ids.FreeStorage();
  });
  BackgroundOperationQueue* queue = GetBackgroundOperationQueue();
  for (int round = 0; round < kRounds; ++round) {
    // Rounds lie 100 apart and use 24 ids each, 10000 to 10023, then 10100 to 10123, so an id met
    // twice in the load list was really loaded twice.
    const GlobalObjectId base = 10000 + round * 100;
    std::vector<std::pair<const char*, ContentEntry>> entries;
    std::vector<std::string> paths;
    std::vector<GlobalObjectId> references;
    paths.reserve(kAssets);
    for (int i = 0; i < kAssets; ++i) {
      const GlobalObjectId asset = base + i;
      {
        std::lock_guard<std::mutex> lock(objectFiles.mutex);
        objectFiles.storedIds[asset] = &PackageTestAsset::typeInfo;
      }
      {
        std::lock_guard<std::mutex> lock(files.locationLock);
        files.locations[asset] = {&PackageTestAsset::typeInfo, 1, asset};
      }
      paths.push_back("stress/" + std::to_string(round) + "/" + std::to_string(i));
      references.push_back(asset);
    }
    for (int i = 0; i < kAssets; ++i) entries.push_back({paths[i].c_str(), {i, 1, base + i}});
    ContentPackage* package = NewPackage(("stress" + std::to_string(round)).c_str(), entries, references, {"none"});
    GetContentPackageRegistry()->RegisterPackage(package);
    ContentPackageLoadRequest* request =
        ContentPackageLoadRequest::Create(package, "", &PackageTestAsset::typeInfo, true);
    queue->Update(0, 0);  // starts the worker, which takes the request at once
    DynamicArray<Object*> results;
    results.tag = kMemoryTagDefault;
    // Asked before the request is known to be done: all 24 results must come back whether the
    // worker or this thread loads them.
    request->GetAllResults(results);
    EXPECT_EQ(results.size, static_cast<size_t>(kAssets));
    results.FreeStorage();
    // The queue is drained before IsDone is checked and the request released, so the worker is
    // through with the package before it is unregistered.
    queue->Drain();
    EXPECT_TRUE(request->IsDone());
    request->Release();
    GetContentPackageRegistry()->UnregisterPackage(package);
  }
  stop.store(true);
  // Joined before the load list is read and before the stop flag, captured by reference, goes out
  // of scope.
  sweeper.join();
  // Sorting puts equal ids side by side for adjacent_find. Both checks are needed: the first finds
  // repeats, the second finds losses against 24 * 40 = 960.
  std::sort(objectFiles.loads.begin(), objectFiles.loads.end());
  EXPECT_EQ(std::adjacent_find(objectFiles.loads.begin(), objectFiles.loads.end()), objectFiles.loads.end());
  EXPECT_EQ(objectFiles.loads.size(), static_cast<size_t>(kAssets * kRounds));
}

}  // namespace
