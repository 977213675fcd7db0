// The 2D contact pair tracker over 10,000 touching pairs of box colliders: every step a tenth of the
// pairs end, the tenth that ended the step before begin again, and the step's dispatch sends the
// enters and exits to the colliders' entities. The peer keeps the same events in an
// absl::flat_hash_map of the same ordered collider pairs (on the C library's heap), walks it plainly
// into a pending list, and makes the same sends.
#include <absl/container/flat_hash_map.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "bench/bench_support.h"
#include "bench/physics2d_bench_scene.h"
#include "objects/entities/component_messages.h"
#include "objects/transforms/transform.h"
#include "physics2d/colliders/primitive_colliders_2d.h"
#include "physics2d/contacts/contact_pair_tracker_2d.h"
#include "physics2d/tests/contacts/hand_contact_2d.h"

namespace {

constexpr int kPairs = 10000;
constexpr int kSteps = 20;
constexpr int kTurnover = 10;  // one pair in this many ends (and begins again) per step

struct BenchPairs {
  std::vector<BoxCollision2D*> colliders;
  std::vector<std::unique_ptr<HandContact2D>> contacts;
};

BenchPairs& Pairs() {
  static BenchPairs pairs = [] {
    BenchPairs made;
    for (int i = 0; i < 2 * kPairs; ++i) {
      Entity* entity = NewActiveBenchEntity2D("box");
      GetTransformOfEntity(entity)->SetWorldPosition(Float3{3.0f * static_cast<float>(i / 2), 0.0f, 0.0f});
      made.colliders.push_back(static_cast<BoxCollision2D*>(AddNewComponentOfClass(entity, kClassIdBoxCollision2D)));
    }
    for (int i = 0; i < kPairs; ++i) {
      made.contacts.push_back(std::make_unique<HandContact2D>(made.colliders[2 * i]->bodyShapes.data[0],
                                                              made.colliders[2 * i + 1]->bodyShapes.data[0]));
    }
    return made;
  }();
  return pairs;
}

// The peer: the same record per ordered pair, its states, and the same sends.
using PeerKey = std::pair<const Object*, const Object*>;
struct PeerRecord {
  CollisionComponent2D* a;
  CollisionComponent2D* b;
  int32_t touchCount;
  int32_t state;
  uint8_t dispatched;
};
using PeerMap = absl::flat_hash_map<PeerKey, PeerRecord, absl::Hash<PeerKey>, std::equal_to<PeerKey>,
                                    PeerAllocator<std::pair<const PeerKey, PeerRecord>>>;

PeerKey KeyOf(CollisionComponent2D* a, CollisionComponent2D* b) {
  return a->GetObjectId() < b->GetObjectId() ? PeerKey{a, b} : PeerKey{b, a};
}

void PeerBegin(PeerMap& map, Contact2D* contact) {
  auto* a = static_cast<CollisionComponent2D*>(static_cast<Object*>(contact->shapeA->owner));
  auto* b = static_cast<CollisionComponent2D*>(static_cast<Object*>(contact->shapeB->owner));
  auto [it, inserted] = map.try_emplace(KeyOf(a, b), PeerRecord{a, b, 0, 0, 0});
  PeerRecord& record = it->second;
  if (!inserted && (record.state == kPairEntered || record.state == kPairStaying)) {
    ++record.touchCount;
    return;
  }
  record = PeerRecord{a, b, 1, kPairEntered, 0};
}

void PeerEnd(PeerMap& map, Contact2D* contact) {
  auto* a = static_cast<CollisionComponent2D*>(static_cast<Object*>(contact->shapeA->owner));
  auto* b = static_cast<CollisionComponent2D*>(static_cast<Object*>(contact->shapeB->owner));
  auto it = map.find(KeyOf(a, b));
  if (it == map.end() || --it->second.touchCount > 0) return;
  it->second.state = it->second.dispatched != 0 ? kPairExited : kPairEnteredAndExited;
}

void PeerDispatch(PeerMap& map, std::vector<PeerRecord>& pending) {
  for (auto it = map.begin(); it != map.end();) {
    PeerRecord& record = it->second;
    if (record.state == kPairEnteredAndExited) {
      pending.push_back(record);
      pending.back().state = kPairEntered;
      record.state = kPairExited;
    }
    if (record.state == kPairExited) {
      pending.push_back(record);
      map.erase(it++);
      continue;
    }
    if (record.state == kPairEntered) pending.push_back(record);
    record.dispatched = 1;
    record.state = kPairStaying;
    ++it;
  }
  for (const PeerRecord& record : pending) {
    const MessageDescriptor& message = record.state == kPairEntered ? CollisionEnterMessage : CollisionExitMessage;
    SendMessageToEntity(record.a->GetOwner(), message, MessagePayload{nullptr, 0, 0});
    SendMessageToEntity(record.b->GetOwner(), message, MessagePayload{nullptr, 0, 0});
  }
  pending.clear();
}

// One run: every pair begins, then kSteps steps of ends, begins again and a dispatch.
template <class Begin, class End, class Dispatch>
void RunSteps(Begin begin, End end, Dispatch dispatch) {
  BenchPairs& pairs = Pairs();
  for (auto& contact : pairs.contacts) begin(contact.get());
  dispatch();
  for (int step = 0; step < kSteps; ++step) {
    for (int i = step % kTurnover; i < kPairs; i += kTurnover) end(pairs.contacts[i].get());
    if (step > 0) {
      for (int i = (step - 1) % kTurnover; i < kPairs; i += kTurnover) begin(pairs.contacts[i].get());
    }
    dispatch();
  }
  for (int i = (kSteps - 1) % kTurnover; i < kPairs; i += kTurnover) begin(pairs.contacts[i].get());
  for (auto& contact : pairs.contacts) end(contact.get());
  dispatch();
}

void BM_ContactPairSteps(benchmark::State& state) {
  PairedTimes times;
  size_t engineLeft = 0, peerLeft = 0;
  for (auto _ : state) {
    times.engine += TimeNanoseconds([&] {
      ContactPairTracker2D tracker;
      RunSteps([&](Contact2D* c) { tracker.OnContactBegin(c); }, [&](Contact2D* c) { tracker.OnContactEnd(c); },
               [&] { tracker.DispatchMessages(); });
      engineLeft = tracker.Pairs().Size();
    });
    times.peer += TimeNanoseconds([&] {
      PeerMap map;
      std::vector<PeerRecord> pending;
      RunSteps([&](Contact2D* c) { PeerBegin(map, c); }, [&](Contact2D* c) { PeerEnd(map, c); },
               [&] { PeerDispatch(map, pending); });
      peerLeft = map.size();
    });
  }
  if (engineLeft != 0 || peerLeft != 0) state.SkipWithError("pairs were left after every contact ended");
  times.Report(state, "absl", static_cast<double>(kPairs) * kSteps);
}

BENCHMARK(BM_ContactPairSteps)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarksOnGameHeaps(argc, argv, [] {
    StartPhysics2DForBench();
    Pairs();
  });
}
