// Component messages: SendMessageToEntity on an Entity of 10 components, with one, none or all of
// them handling the message, and FindComponentOfType finding the component at slot 0 and at slot 9.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/bench_support.h"
#include "objects/entities/component.h"
#include "objects/entities/component_messages.h"
#include "objects/core/core_classes.h"
#include "objects/entities/entity.h"
#include "objects/core/object_table.h"

namespace {

// One Scene, built on first use, serves all the benchmarks: its constructor brings up the object
// system, registers two component types and a handler for one of them, then fills three entities
// that differ only in which slots hold the handled type. SendTo times a message to one of these
// entities, and FindAt times a type lookup on the entity with a single receiver. GetScene is
// called before the timed loops, so the set-up is not measured.
constexpr MemoryTag kBenchTag = 40;
constexpr int kComponents = 10;

class ReceivingComponent : public Component {
 public:
  using Component::Component;
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  int64_t received = 0;
  // The address of this object identifies the type: registration, creation, the handler and the
  // lookup all take it.
  static TypeInfo typeInfo;
};
TypeInfo ReceivingComponent::typeInfo;

class SilentComponent : public Component {
 public:
  using Component::Component;
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  static TypeInfo typeInfo;
};
TypeInfo SilentComponent::typeInfo;

// The cast is unchecked and holds because this handler is registered for ReceivingComponent alone.
// SendTo sends the value 1, so received counts the messages handled.
void Receive(Object* receiver, int32_t, const MessagePayload& payload) {
  static_cast<ReceivingComponent*>(receiver)->received += payload.value;
}

// The object system with the core classes, one handler for ParentChangedMessage, and three Entities
// of 10 components: one receiver (at slot 9), no receiver, ten receivers.
struct Scene {
  Entity* oneReceiver;
  Entity* noReceiver;
  Entity* allReceive;

  Scene() {
    InitializeObjectSystem();
    RegisterCoreClasses();
    RegisterType(MakeTypeRegistration<ReceivingComponent>(350, "ReceivingComponent", &Component::typeInfo,
                                                          &ReceivingComponent::typeInfo));
    RegisterType(MakeTypeRegistration<SilentComponent>(351, "SilentComponent", &Component::typeInfo,
                                                       &SilentComponent::typeInfo));
    // Types go in before Finalize, the handler before BuildHandledMatrix, and the entities are
    // made after both; a further type or handler belongs ahead of its step.
    GetTypeRegistry()->Finalize();
    GetMessageRegistry().Initialize(&GetRuntimeTypeTable(), Object::GetRootTypeInfo());
    GetTypeRegistry()->CallInitializeClassCallbacks();
    GetMessageRegistry().RegisterHandler(&ReceivingComponent::typeInfo, ParentChangedMessage, &Receive, nullptr);
    GetMessageRegistry().BuildHandledMatrix();
    // The half-open range [9, 10) puts the receiver in the last slot; below, [0, 0) is empty and
    // [0, 10) covers all ten.
    oneReceiver = MakeEntity(kComponents - 1, kComponents);
    noReceiver = MakeEntity(0, 0);
    allReceive = MakeEntity(0, kComponents);
  }

  // Receivers in slots [firstReceiver, endReceiver), silent components elsewhere.
  Entity* MakeEntity(int firstReceiver, int endReceiver) {
    Entity* entity = static_cast<Entity*>(CreateObjectOfType(&Entity::typeInfo, 0, kBenchTag, kCreateRegisterLocked));
    entity->ResetToDefaults();
    for (int i = 0; i < kComponents; ++i) {
      const TypeInfo* type =
          i >= firstReceiver && i < endReceiver ? &ReceivingComponent::typeInfo : &SilentComponent::typeInfo;
      Component* component = static_cast<Component*>(CreateObjectOfType(type, 0, kBenchTag, kCreateRegisterLocked));
      entity->AddComponentInternal(component);
      // Components are recorded before their entity, so the destructor destroys them first.
      objects.push_back(component);
    }
    objects.push_back(entity);
    return entity;
  }

  ~Scene() {
    // The objects go while the registries and the object system are still up; shutting down the
    // object system comes last, as starting it came first.
    for (Object* object : objects) DestroyObjectNow(object);
    GetMessageRegistry().Clear();
    GetTypeRegistry()->CallCleanupClassCallbacks();
    ShutdownObjectSystem();
  }

  // Declared last, yet already constructed when the constructor body runs, so MakeEntity can
  // append to it.
  std::vector<Object*> objects;
};

Scene& GetScene() {
  static Scene scene;
  return scene;
}

void SendTo(benchmark::State& state, Entity* entity) {
  const MessagePayload payload{nullptr, 1, 0};
  for (auto _ : state) {
    benchmark::DoNotOptimize(SendMessageToEntity(entity, ParentChangedMessage, payload));
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_SendMessageToEntityOneReceiver(benchmark::State& state) { SendTo(state, GetScene().oneReceiver); }
void BM_SendMessageToEntityNoReceiver(benchmark::State& state) { SendTo(state, GetScene().noReceiver); }
void BM_SendMessageToEntityTenReceivers(benchmark::State& state) { SendTo(state, GetScene().allReceive); }

// Slots 0 to 8 of this entity are silent and slot 9 receives, so the type asked for decides where
// the match lies.
void FindAt(benchmark::State& state, const TypeInfo* type) {
  Entity* entity = GetScene().oneReceiver;
  for (auto _ : state) benchmark::DoNotOptimize(FindComponentOfType(entity, type));
  state.SetItemsProcessed(state.iterations());
}
void BM_FindComponentOfTypeSlot0(benchmark::State& state) { FindAt(state, &SilentComponent::typeInfo); }
void BM_FindComponentOfTypeSlot9(benchmark::State& state) { FindAt(state, &ReceivingComponent::typeInfo); }

BENCHMARK(BM_SendMessageToEntityOneReceiver);
BENCHMARK(BM_SendMessageToEntityNoReceiver);
BENCHMARK(BM_SendMessageToEntityTenReceivers);
BENCHMARK(BM_FindComponentOfTypeSlot0);
BENCHMARK(BM_FindComponentOfTypeSlot9);

}  // namespace

int main(int argc, char** argv) { return RunBenchmarksOnGameHeaps(argc, argv); }
