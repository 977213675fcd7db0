// The generation steps that the generator worker runs over snapshots of generated materials:
// linking a batch of states into one library instance, one update of a state (inputs pushed,
// outputs selected, rendered), and the pixels of image inputs asked for during a render.
#include <cstring>
#include <new>

#include "foundation/math/unit_float.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "objects/core/object_table.h"
#include "render/textures/generated/generated_material.h"
#include "render/textures/generated/threaded_generator_worker_manager.h"
#include "graphics/pixel_formats/image_view.h"

namespace {

// The state being linked; the uid remap callback of the linker reads it. Worker thread only.
GenerationState* gLinkingState = nullptr;

// The upper end of the unit range: output channel ranges run between 0 and it.
constexpr float kUnitRangeTop = kGenInputTrueValue;

// These two inputs can be fixed at link time under kGenFlagLinkConstants. They may then be absent
// from the linked instance, so the index lookup and PushInputs treat them apart.
bool IsReservedLinkInput(const GeneratorInput& input) {
  return input.identifier == kGenReservedSizeInput || input.identifier == kGenReservedSeedInput;
}

uint32_t LowWord(uint64_t value) { return static_cast<uint32_t>(value); }
uint32_t HighWord(uint64_t value) { return static_cast<uint32_t>(value >> 32); }
// An output uid holds two ids: the high word is the package's own uid and stays fixed, the low
// word is the uid in the current link session. Writing 9 into 0x0000000500000005 gives
// 0x0000000500000009.
void SetLowWord(uint64_t& value, uint32_t low) { value = (value & 0xFFFFFFFF00000000ull) | low; }

uint32_t LibraryFormatCode(TextureFormat format) {
  switch (format) {
    case 10: return kGenFormatDXT1;
    case 12: return kGenFormatDXT5;
    case 32: case 33: return 7;
    case 34: return 11;
    default: return kGenFormatRGBA8;
  }
}

// Matching goes by the package uid (packageUid or the high word), which a remap leaves alone, so a
// later remap of the same uid still finds its target. The input search stops at the first match.
// The output search runs on, because one package output can also be the alpha source of others.
void OnLinkUidRemap(uintptr_t, int32_t category, uint32_t oldUid, uint32_t newUid) {
  GenerationState* state = gLinkingState;
  if (state == nullptr) return;
  if (category == 1) {
    for (GeneratorInput& input : state->inputs) {
      if (input.packageUid == oldUid) {
        input.linkUid = newUid;
        break;
      }
    }
  } else if (category == 0) {
    for (GeneratedOutputDesc& output : state->outputs) {
      if (HighWord(output.uid) == oldUid) SetLowWord(output.uid, newUid);
      if (HighWord(output.alphaUid) == oldUid) SetLowWord(output.alphaUid, newUid);
    }
  }
}

// A failed state is left out of later links, and RunGeneration returns at once for it.
void FailAll(const std::vector<GenerationState*>& states) {
  for (GenerationState* state : states) state->flags |= kGenFlagFailed;
}

// The session was created from the linker, so it goes first. Null arguments are accepted, which
// lets callers use this after an OpenLink that stopped halfway.
void ReleaseLink(GenLinkSession*& session, GenLinker*& linker) {
  if (session != nullptr) LinkSessionRelease(session);
  if (linker != nullptr) LinkerRelease(linker);
  session = nullptr;
  linker = nullptr;
}

// On an error the linker may already exist without a session, so the caller has to pass both to
// ReleaseLink whatever the code is.
int32_t OpenLink(GenLinker*& linker, GenLinkSession*& session, bool withCallback) {
  int32_t code = LinkerCreate(&linker, kGenLinkerVersion, kGenLinkerFeatures);
  if (code == kGenOk && withCallback) {
    code = LinkerSetCallback(linker, kGenCallbackLinkUidRemap, reinterpret_cast<void (*)()>(&OnLinkUidRemap));
  }
  if (code == kGenOk) code = LinkSessionCreate(&session, linker);
  return code;
}

const char* OwnerName(const GenerationState& state) {
  GlobalObjectId id = state.ownerId;
  Object* object = FindRegisteredObjectById(id);
  return object != nullptr ? object->GetName() : "(unnamed)";
}

#define GENERATION_ERROR(state, ...) \
  ReportFormatted(kReportError, __FILE__, __LINE__, static_cast<int32_t>((state).ownerId), __VA_ARGS__)

// The package uids of a state whose inputs do not know them yet, read from a probe instance.
bool ResolvePackageUids(ThreadedGeneratorWorkerManager& manager, GenerationState& state) {
  // The probe link opens without the remap callback. gLinkingState already points at this state
  // when BuildOutputs calls here, and a callback would write uids of the probe session into its
  // outputs.
  GenLinker* linker = nullptr;
  GenLinkSession* session = nullptr;
  const void* bytes = nullptr;
  uint32_t count = 0;
  int32_t code = OpenLink(linker, session, false);
  if (code == kGenOk) {
    code = LinkSessionAddPackage(session, state.packageData->packageBytes.data,
                                 static_cast<uint32_t>(state.packageData->packageBytes.size));
  }
  if (code == kGenOk) code = LinkSessionGetResult(session, &bytes, &count);
  if (code != kGenOk) {
    GENERATION_ERROR(state, "The inputs of generated material '%s' could not be read from its package (library code %d)",
                     OwnerName(state), code);
    state.flags |= kGenFlagFailed;
    ReleaseLink(session, linker);
    return false;
  }
  GenInstance* instance = nullptr;
  if (InstanceCreate(&instance, manager.GetRuntime(), bytes, count, 0) == kGenOk) {
    for (GeneratorInput& input : state.inputs) {
      uint32_t uid = 0;
      // handleIndex still has to be the index in the unlinked package here. BuildOutputs later
      // overwrites it with the index in the linked instance, which is why the probe runs only
      // while the uid is unknown.
      if (InstanceGetInputIdentifier(instance, static_cast<uint32_t>(input.handleIndex), &uid) == kGenOk) {
        input.packageUid = uid;
      }
    }
    InstanceRelease(instance);
  }
  // The bytes the probe instance was created from came from this session, so the session is
  // released only after the instance.
  ReleaseLink(session, linker);
  return true;
}

GenInstance* HandleOf(const GenerationState& state) {
  return state.result != nullptr ? reinterpret_cast<GenInstance*>(state.result->handle) : nullptr;
}

}  // namespace

// Gives the result its own copy of the linked bytes, since BuildOutputs releases the link session
// before it creates the instance. A count of 0 is handled like a failed allocation: all linked
// states are marked failed and false is returned.
bool GenerationResult::TakeBlob(const void* bytes, uint32_t count, const std::vector<GenerationState*>& linked) {
  void* copy = count > 0 ? AllocateTagged(count, 32, kMemoryTagGeneration, 0, __FILE__, __LINE__) : nullptr;
  if (copy == nullptr) {
    ENGINE_REPORT(kReportError, "No memory for %u bytes of a linked generator blob", count);
    FailAll(linked);
    return false;
  }
  std::memcpy(copy, bytes, count);
  blob = copy;
  return true;
}

// Replaces each output by a derived one whose channels are picked from the package outputs, and
// stores the derived uid in the low word. The low words must hold session uids on entry, so the
// package has to be in the session already. The first library error ends the loop, leaving later
// outputs undeclared.
int32_t GeneratedMaterial::DeclareOutputs(GenLinkSession* session, std::vector<GeneratedOutputDesc>& outputs,
                                          std::vector<GeneratorInput>& inputs) {
  const float u = kUnitRangeTop;
  for (GeneratedOutputDesc& output : outputs) {
    const uint32_t c = LowWord(output.uid);
    // The source uid is kept here because the low word of uid is overwritten with the derived
    // output's uid below.
    output.selectUid = c;
    GenChannelTable table{};
    // A start above the end flips the channel: with the range running from u to 0, a source at a
    // quarter of the range comes out at three quarters.
    auto set = [&](int i, uint32_t source, int32_t channel, float start, float end) {
      table.channels[i] = GenChannelSource{source, channel, start, end};
    };
    if (output.usage == 4) {
      set(0, c, 0, 0, u), set(1, c, 1, u, 0), set(2, c, 2, 0, u), set(3, c, 3, 0, u);
      table.useRanges = 1;
    } else if (output.usage == 3) {
      set(0, c, 1, u, 0), set(1, c, 1, u, 0), set(2, c, 1, u, 0), set(3, c, 0, 0, u);
      table.useRanges = 1;
    } else {
      // Alpha comes from a separate output only if one is named and its uid is known; otherwise it
      // comes from the output itself. For example, alphaFromRed with no alpha source takes channel
      // 0 of c.
      const uint32_t a = output.alphaSourceId != 0 && LowWord(output.alphaUid) != 0 ? LowWord(output.alphaUid) : c;
      const int32_t k = output.alphaFromRed != 0 ? 0 : 3;
      const bool invert = output.invertAlpha != 0;
      set(0, c, 0, 0, invert ? u : 0), set(1, c, 1, 0, invert ? u : 0), set(2, c, 2, 0, invert ? u : 0);
      set(3, a, k, invert ? u : 0, 0);
      // Without inversion the ranges above are all 0 to 0 and have no meaning, so they must stay
      // switched off. With it, colour gets the plain range 0 to u and only alpha the flipped one.
      table.useRanges = invert ? 1 : 0;
    }
    if (output.textureFormat == 5) {
      // This format keeps alpha first.
      const GenChannelSource rgba[4] = {table.channels[0], table.channels[1], table.channels[2], table.channels[3]};
      // The values are read from the copy because slot 0 is overwritten first, while slot 1 still
      // needs its old content.
      table.channels[0] = rgba[3], table.channels[1] = rgba[0], table.channels[2] = rgba[1], table.channels[3] = rgba[2];
    }
    uint32_t newUid = 0;
    const int32_t code = LinkSessionAddOutput(session, &newUid, LibraryFormatCode(output.textureFormat),
                                              output.libraryParam, 2, &table);
    if (code != kGenOk) return code;
    // From here the low word names the derived output, which is what gets selected, linked and
    // rendered. The high word still identifies the output in affectedOutputs and in the render
    // sets.
    SetLowWord(output.uid, newUid);
    if (output.alphaSourceId != 0) {
      for (GeneratorInput& input : inputs) {
        // An input that changes only the alpha source must also cause this output to be rendered
        // again. With output 5 taking alpha from output 9, an input affecting {9} becomes one
        // affecting {5, 9}.
        if (input.affectedOutputs.count(HighWord(output.alphaUid)) != 0) input.affectedOutputs.insert(HighWord(output.uid));
      }
    }
  }
  return kGenOk;
}

// Links the whole batch into one blob and one instance, which all states that succeed then share
// through a counted GenerationResult. An error in one state marks that state and drops it from the
// link; an error of the link itself fails every state still in it.
void GeneratedMaterial::BuildOutputs(ThreadedGeneratorWorkerManager& manager, std::vector<GenerationState*>& batch) {
  if (batch.empty()) return;
  GenLinker* linker = nullptr;
  GenLinkSession* session = nullptr;
  int32_t code = OpenLink(linker, session, true);
  if (code != kGenOk) {
    ENGINE_REPORT(kReportError, "The generator linker could not start (library code %d)", code);
    FailAll(batch);
    ReleaseLink(session, linker);
    return;
  }
  std::vector<GenerationState*> linked;
  for (GenerationState* s : batch) {
    if ((s->flags & kGenFlagFailed) != 0 || s->loadBehaviour == kGenLoadStoredOnly || s->packageData == nullptr) {
      if (s->packageData == nullptr) s->flags |= kGenFlagFailed;
      continue;
    }
    // Set before the package is added, so that the remap callback knows whose inputs and outputs
    // to update.
    gLinkingState = s;
    // Low words may still hold uids of an earlier session. They start again from the package uids,
    // which stay valid if the linker reports no remap or if the package is already in the session
    // and is not added again.
    for (GeneratedOutputDesc& output : s->outputs) SetLowWord(output.uid, HighWord(output.uid));
    if (!s->inputs.empty() && s->inputs[0].packageUid == 0 && !ResolvePackageUids(manager, *s)) continue;
    for (GeneratorInput& input : s->inputs) input.linkUid = input.packageUid;
    for (GeneratedOutputDesc& output : s->outputs) SetLowWord(output.alphaUid, HighWord(output.alphaUid));
    GeneratorPackageData& data = *s->packageData;
    // One copy of a package serves several different graphs, but a second state of the same graph
    // needs its own copy. For states using graphs A, B, A of one package, the first adds it, the
    // second reuses it, and the third adds it again and has its uids remapped.
    if (data.addedToSession == 0 || data.graphNamesSeen.count(s->graphName) != 0) {
      code = LinkSessionAddPackage(session, data.packageBytes.data, static_cast<uint32_t>(data.packageBytes.size));
      if (code != kGenOk) {
        GENERATION_ERROR(*s, "The package of generated material '%s' could not be linked (library code %d)",
                         OwnerName(*s), code);
        s->flags |= kGenFlagFailed;
        continue;
      }
      data.addedToSession = 1;
    }
    data.graphNamesSeen.insert(s->graphName);
    code = DeclareOutputs(session, s->outputs, s->inputs);
    if (code != kGenOk) {
      ENGINE_REPORT(kReportError, "A generated output could not be declared (library code %d)", code);
      s->flags |= kGenFlagFailed;
      continue;
    }
    if ((s->flags & kGenFlagLinkConstants) != 0) {
      for (const GeneratorInput& input : s->inputs) {
        if (!IsReservedLinkInput(input)) continue;
        int32_t values[4];
        for (int i = 0; i < 4; ++i) values[i] = static_cast<int32_t>(GeneratorIntegerPart(input.value[i]));
        // The value is addressed by linkUid, so this has to follow the adding of the package and
        // any remap it caused.
        if (LinkSessionSetInputInts(session, input.linkUid, values) != kGenOk) break;
      }
    }
    linked.push_back(s);
  }
  gLinkingState = nullptr;
  // These marks describe the current session but live in package data that outlasts it. Each exit
  // below has to clear them, or the next batch would take the package as already added and link
  // without it.
  auto resetPackages = [&batch]() {
    for (GenerationState* s : batch) {
      if (s->packageData == nullptr) continue;
      s->packageData->addedToSession = 0;
      s->packageData->graphNamesSeen.clear();
    }
  };
  if (!linked.empty() && (code = LinkSessionSelect(session, 2, 0)) != kGenOk) {
    ENGINE_REPORT(kReportError, "The generated outputs could not be chosen (library code %d)", code);
    FailAll(linked);
    resetPackages();
    ReleaseLink(session, linker);
    return;
  }
  // Walking backwards keeps the erase below from skipping a state. With three states the order is
  // 2, 1, 0; erasing index 1 moves the old 2 down to 1, and that one is already done. After the
  // erase, linked[i] is no longer the same state, so the inner loop must end.
  for (size_t i = linked.size(); i-- > 0;) {
    for (const GeneratedOutputDesc& output : linked[i]->outputs) {
      // Our linker keeps exactly the outputs chosen, and a derived output carries the programs of
      // its channels: the declared output (the one rendered) is kept, not its source.
      code = LinkSessionSelect(session, 1, LowWord(output.uid));
      if (code == kGenOk) continue;
      ENGINE_REPORT(kReportError, "A generated output could not be kept (library code %d)", code);
      linked[i]->flags |= kGenFlagFailed;
      linked.erase(linked.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
  if (linked.empty()) {
    resetPackages();
    ReleaseLink(session, linker);
    return;
  }
  GenerationResult* result = GenerationResult::Create();
  if (result == nullptr) {
    ENGINE_REPORT(kReportError, "No memory for a generation result");
    FailAll(linked);
    resetPackages();
    ReleaseLink(session, linker);
    return;
  }
  // This reference belongs to the build itself and is dropped at the end. The result therefore
  // survives the loop over the states, and goes away if none of them took it.
  result->AddRef();
  GenerationState& first = *linked[0];
  // The shared blob is stored under a single graph name, so it may hold only that graph. A batch
  // that links several states produces a combined blob and never shares it.
  const bool shared = linked.size() == 1 && (first.flags & kGenFlagShareLinkedBlob) != 0;
  const void* bytes = nullptr;
  uint32_t count = 0;
  // When the package data already has the blob, the session's result is not needed; bytes stays
  // null and count stays 0.
  if (!(shared && first.packageData->HasLinkedBlob(first.graphName))) {
    code = LinkSessionGetResult(session, &bytes, &count);
    if (code != kGenOk) {
      GENERATION_ERROR(first, "The graph of generated material '%s' could not be linked (library code %d)",
                       OwnerName(first), code);
      FailAll(linked);
      result->Release();
      resetPackages();
      ReleaseLink(session, linker);
      return;
    }
  }
  bool blobMade = true;
  if (shared && (first.packageData->HasLinkedBlob(first.graphName) ||
                 first.packageData->AddLinkedBlob(first.graphName, bytes, count))) {
    // The blob remains the property of the package data. blobBorrowed records that, so it must be
    // set together with the pointer.
    result->blob = const_cast<void*>(first.packageData->FindLinkedBlob(first.graphName));
    result->blobBorrowed = 1;
  } else {
    if (shared) ENGINE_REPORT(kReportWarning, "The linked graph '%s' is not shared; it keeps its own copy", first.graphName.CStr());
    blobMade = result->TakeBlob(bytes, count, linked);
  }
  resetPackages();
  // The bytes from LinkSessionGetResult are not used past this point; the result now has either
  // its own copy or the stored blob.
  ReleaseLink(session, linker);
  if (!blobMade) {
    result->Release();
    return;
  }
  // A shared blob taken from the package data carries its own length: the count stays 0 then.
  GenInstance* instance = nullptr;
  code = InstanceCreate(&instance, manager.GetRuntime(), result->blob, result->blobBorrowed != 0 ? 0 : count, 0);
  if (code != kGenOk) {
    GENERATION_ERROR(first, "The linked graph of generated material '%s' could not be instantiated (library code %d)",
                     OwnerName(first), code);
    FailAll(linked);
    result->Release();
    return;
  }
  result->handle = reinterpret_cast<uintptr_t>(instance);
  for (GenerationState* s : linked) {
    bool missing = false;
    for (GeneratorInput& input : s->inputs) {
      // Linking can change the order of the inputs, so indices from the package or an earlier link
      // are useless. Each one is looked up again by linkUid, and the inner loop ends when the
      // library refuses an index past the last input.
      input.handleIndex = -1;
      uint32_t id = 0;
      for (uint32_t i = 0; InstanceGetInputIdentifier(instance, i, &id) == kGenOk; ++i) {
        if (id == input.linkUid) {
          input.handleIndex = static_cast<int32_t>(i);
          break;
        }
      }
      // A reserved input that was fixed at link time may be gone from the graph, and its index
      // then stays -1. Any other input without an index makes the state fail.
      if (input.handleIndex == -1 && !((s->flags & kGenFlagLinkConstants) != 0 && IsReservedLinkInput(input))) {
        missing = true;
      }
    }
    if (missing) {
      GENERATION_ERROR(*s, "An input of generated material '%s' is not in its linked graph", OwnerName(*s));
      s->flags |= kGenFlagFailed;
      continue;
    }
    // The state's own reference is taken before its former result is released. A state that failed
    // just above never gets here and keeps the result it had.
    result->AddRef();
    result->AddUser();
    s->flags |= kGenFlagLinked;
    if (s->result != nullptr) s->result->Release();
    s->result = result;
  }
  result->Release();
}

// Runs twice per generation. Pass 0 hands over the values and collects the outputs they affect;
// pass 1 only notifies the library of changes, without a value, and then clears the flags. The
// flags must survive pass 0, because pass 1 decides by them.
void GeneratedMaterial::PushInputs(ThreadedGeneratorWorkerManager& manager, GenerationState& state, bool& changed,
                                   int32_t pass, std::set<uint32_t>& affectedOutputs) {
  GenInstance* handle = HandleOf(state);
  // Counts the image inputs passed so far, which is the index into imageSlots. FillImageInput
  // counts the same way, so the slots must stay in the order of the image inputs.
  size_t k = 0;
  for (GeneratorInput& input : state.inputs) {
    const bool isImage = input.valueType == kGenValueImage;
    const bool reserved = (state.flags & kGenFlagLinkConstants) != 0 && IsReservedLinkInput(input);
    const bool reapply = (input.flags & kInputFlagReapply) != 0;
    if (reapply) changed = true;
    // A value fixed at link time is not sent again. With the reapply flag the input still goes on,
    // but in pass 0 only to mark the outputs it affects.
    if (reserved && !reapply) continue;
    if (pass == 1) {
      if ((input.flags & (kInputFlagChanged | kInputFlagMarked)) != 0) {
        if ((input.flags & kInputFlagNoNotify) == 0) {
          const int32_t code =
              InstanceSetInput(handle, 0x800, static_cast<uint32_t>(input.handleIndex), input.valueType, nullptr, 0);
          if (code != kGenOk) manager.PostError("notifying an input change", state.ownerId, code);
        }
        changed = true;
        input.flags &= ~kInputFlagChanged;
      }
      if (reapply) {
        changed = true;
        input.flags &= ~kInputFlagReapply;
      }
    } else if ((input.flags & kInputFlagChanged) != 0 || reapply || isImage) {
      // Image inputs get here on every run, even with no flag set, so the outputs they affect are
      // always candidates for rendering. They do not set changed by themselves.
      if (!reserved) {
        int32_t ints[4];
        const void* value = nullptr;
        if (input.valueType >= kGenValueFloat1 && input.valueType <= kGenValueFloat4) {
          value = input.value;
        } else if (IsGeneratorIntegerType(input.valueType)) {
          // Values are kept as floats even for integer inputs, while the library is given integers
          // for these types, hence the temporary array.
          for (int i = 0; i < 4; ++i) ints[i] = static_cast<int32_t>(GeneratorIntegerPart(input.value[i]));
          value = ints;
        } else if (isImage) {
          if (k < state.imageSlots.size()) {
            // Only the address of the slot's request is passed. The pixels follow during the
            // render, when FillImageInput answers for this input.
            value = &state.imageSlots[k].request;
          } else {
            manager.PostError("setting an image input without a slot", state.ownerId, 0);
          }
        } else {
          manager.PostError("setting an input of an unknown type", state.ownerId, input.valueType);
        }
        if (value != nullptr) {
          const int32_t code =
              InstanceSetInput(handle, 0, static_cast<uint32_t>(input.handleIndex), input.valueType, value, 0);
          if (code != kGenOk) manager.PostError("setting an input", state.ownerId, code);
        }
      }
      affectedOutputs.insert(input.affectedOutputs.begin(), input.affectedOutputs.end());
    }
    if (isImage) ++k;
  }
}

// Narrows the requested outputs to those that can be rendered and hands the list to the library.
// renderOutputs and loadedOutputs hold stored uids (high words), while the library's list and the
// pending map use the linked uids (low words); mixing them up would select wrong outputs.
void GeneratedMaterial::SelectOutputs(ThreadedGeneratorWorkerManager& manager, GenerationState& state, bool& changed,
                                      int32_t pass, std::set<uint32_t>& renderOutputs,
                                      const std::set<uint32_t>& loadedOutputs) {
  if (pass == 0) {
    for (const GeneratedOutputDesc& output : state.outputs) {
      // An output that has a texture but no content yet is rendered even if no input touching it
      // has changed.
      if (output.textureId != 0 && output.hasContent == 0) {
        renderOutputs.insert(HighWord(output.uid));
        changed = true;
      }
    }
  }
  std::map<uint32_t, GeneratedOutputDesc>& pending = manager.GetPendingOutputs();
  // The map belongs to the manager and may hold outputs of another state or of the previous pass,
  // so it is rebuilt on each call.
  pending.clear();
  std::vector<uint32_t> list;
  for (const GeneratedOutputDesc& output : state.outputs) {
    const uint32_t stored = HighWord(output.uid);
    if (output.textureId == 0 || renderOutputs.count(stored) == 0 || loadedOutputs.count(stored) != 0) continue;
    pending[LowWord(output.uid)] = output;
    list.push_back(LowWord(output.uid));
  }
  if (list.empty()) {
    // Nothing is left to render, so changed is reset as well. Pass 1 of PushInputs may set it
    // again, but the second selection then finds the empty set and clears it once more.
    renderOutputs.clear();
    changed = false;
    return;
  }
  const int32_t code =
      InstanceSelectOutputs(HandleOf(state), pass == 0 ? 2 : 0x802, list.data(), static_cast<uint32_t>(list.size()), 0);
  if (code != kGenOk) manager.PostError("choosing the outputs to render", state.ownerId, code);
}

// Returns true when the state needs no further run: it has failed, was loaded from the cache, or
// was rendered. False means it is not linked yet or had nothing to render.
bool GeneratedMaterial::RunGeneration(ThreadedGeneratorWorkerManager& manager, GenerationState& state,
                                      GeneratedImageMap& renderedImages) {
  if ((state.flags & kGenFlagFailed) != 0) return true;
  // Not linked yet (the build's own run follows it): nothing can render.
  if (HandleOf(state) == nullptr) return false;
  // The cache may supply some outputs and still return false. Those are collected here, so that
  // SelectOutputs leaves them out of the render.
  std::set<uint32_t> loadedOutputs;
  if (LoadFromCache(manager, state, loadedOutputs)) {
    // kInputFlagChanged is left set on purpose of order: the instance has not received these
    // values, and the next run that renders still has to push them.
    for (GeneratorInput& input : state.inputs) input.flags &= ~kInputFlagReapply;
    state.flags &= ~kGenFlagInputsDirty;
    return true;
  }
  manager.MakeInteractive(state.result);
  std::set<uint32_t> renderOutputs;
  bool changed = false;
  // The dirty flag is read before it is cleared; from here on forceAll alone carries it through
  // the run.
  bool forceAll = (state.flags & kGenFlagInputsDirty) != 0;
  state.flags &= ~kGenFlagInputsDirty;
  PushInputs(manager, state, changed, 0, renderOutputs);
  if ((state.flags & kGenFlagGenerateAllOutputs) != 0) forceAll = true;
  if (forceAll) {
    for (const GeneratedOutputDesc& output : state.outputs) renderOutputs.insert(HighWord(output.uid));
  }
  // The order matters: pass 0 needs the affected outputs from the first push, and pass 1 of the
  // inputs clears the change flags that the first push relied on.
  SelectOutputs(manager, state, changed, 0, renderOutputs, loadedOutputs);
  PushInputs(manager, state, changed, 1, renderOutputs);
  SelectOutputs(manager, state, changed, 1, renderOutputs, loadedOutputs);
  GenInstance* handle = HandleOf(state);
  if ((state.flags & kGenFlagGenerateAllOutputs) == 0 && !forceAll && !changed) {
    // Outputs can be selected at this point without changed being set, since an image input adds
    // its outputs on each run. The run is closed without rendering them.
    InstanceEndRender(handle);
    return false;
  }
  const int32_t code = InstanceRender(handle, 0);
  if (code != kGenOk) manager.PostError("rendering", state.ownerId, code);
  InstanceEndRender(handle);
  StoreToCache(state, renderedImages, loadedOutputs);
  return true;
}

// Image inputs.

ImageView* ImageInputSlot::GetImage() {
  // The view is created on first use and kept by the slot. It is built by placement new in tagged
  // memory, so it must be destroyed explicitly and freed through the memory manager, never with
  // delete. After a failed allocation the next call tries again.
  if (image != nullptr) return image;
  void* memory = AllocateTagged(sizeof(ImageView), 16, kMemoryTagGeneration, 0, __FILE__, __LINE__);
  image = memory != nullptr ? new (memory) ImageView() : nullptr;
  return image;
}

// Turns the 8-bit view into what the library asked for. Grey with 8 bits replaces the view by a
// one-channel one, 16-bit formats are written to convertedPixels, and 8-bit colour needs no work.
void ImageInputSlot::ConvertForLibrary(bool grey, bool sixteenBit, int32_t bytesPerPixel) {
  if (image == nullptr || image->pixels == nullptr) return;
  const int32_t width = image->width, height = image->height;
  // For 16-bit colour the pixel size has already been doubled, so this recovers the channel count:
  // 8 bytes give 4 and 6 bytes give 3.
  const int32_t channels = grey ? 3 : (bytesPerPixel + 1) / 2;
  const int32_t sourceBytes = GetBytesPerPixel(image->format);
  if (grey && !sixteenBit) {
    ImageView converted;
    if (!converted.Allocate(width, height, kPixelFormatAlpha8)) return;
    for (int32_t y = 0; y < height; ++y) {
      const uint8_t* from = image->Row(y);
      uint8_t* to = converted.Row(y);
      // Grey is the plain average of the first three bytes: 30, 60 and 90 give 60.
      for (int32_t x = 0; x < width; ++x, from += sourceBytes) to[x] = static_cast<uint8_t>((from[0] + from[1] + from[2]) / 3);
    }
    image->Free();
    *image = converted;
    // The view has new storage, so the pointer the library reads must follow it. The view is now
    // Alpha8, which makes the format comparison in FillImageInput fail next time and brings back
    // an RGB view to read into.
    request.desc.pixels = image->pixels;
    return;
  }
  if (!sixteenBit || convertedPixels == nullptr) return;
  // The output pointer runs on across rows, so the 16-bit buffer is tightly packed, while the
  // source is addressed row by row.
  auto* out = reinterpret_cast<uint16_t*>(convertedPixels);
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* from = image->Row(y);
    for (int32_t x = 0; x < width; ++x, from += sourceBytes) {
      // Multiplying before dividing keeps the fraction of the average: 10, 10 and 11 give 31 * 256
      // / 3 = 2645, where averaging first would give 2560.
      if (grey) {
        *out++ = static_cast<uint16_t>(((from[0] + from[1] + from[2]) * 256) / 3);
      } else {
        // The factor 257 spreads a byte over the full 16-bit range: 0 stays 0 and 255 becomes
        // 65535.
        for (int32_t c = 0; c < channels; ++c) *out++ = static_cast<uint16_t>(from[c] * 257);
      }
    }
  }
}

// Answers the library's request for one image input by filling given.desc. The pixel memory stays
// with the slot, and given receives only a pointer to it. On the early returns given is left as it
// came.
void GenerationState::FillImageInput(ThreadedGeneratorWorkerManager& manager, uint32_t inputIndex,
                                     GeneratorImageRequest& given) {
  size_t k = 0;
  const GeneratorInput* found = nullptr;
  for (const GeneratorInput& input : inputs) {
    if (input.handleIndex == static_cast<int32_t>(inputIndex)) {
      found = &input;
      break;
    }
    if (input.valueType == kGenValueImage) ++k;
  }
  if (found == nullptr || k >= imageSlots.size()) {
    manager.PostError("answering an image input", ownerId, 0);
    return;
  }
  const uint32_t f = given.format;
  TextureFormat imageFormat;
  int32_t bytesPerPixel;
  // The low four bits choose the layout. bytesPerPixel is the size of the library's pixel, not the
  // view's: grey (12) is read as RGB with three bytes and reduced to one afterwards.
  switch (f & 15u) {
    case 0: imageFormat = kPixelFormatRGBA32, bytesPerPixel = 4; break;
    case 8: imageFormat = kPixelFormatRGB24, bytesPerPixel = 3; break;
    case 12: imageFormat = kPixelFormatRGB24, bytesPerPixel = 1; break;
    default:
      ENGINE_REPORT(kReportError, "Image input '%s' asks for the unknown format %u", found->identifier.CStr(), f);
      return;
  }
  const bool sixteenBit = (f & 16u) != 0;
  if (sixteenBit) bytesPerPixel *= 2;
  ImageInputSlot& slot = imageSlots[k];
  const bool grey = (f & 12u) == 12u;
  // The buffers are kept if size, format and view still match the last request; only the pixels
  // are then refreshed.
  const bool same = slot.request.wantedWidth == given.wantedWidth && slot.request.wantedHeight == given.wantedHeight &&
                    slot.request.format == given.format && slot.image != nullptr && slot.image->format == imageFormat;
  if (!same) {
    slot.request = given;
    slot.request.desc.width = static_cast<uint16_t>(given.wantedWidth);
    slot.request.desc.height = static_cast<uint16_t>(given.wantedHeight);
    slot.request.desc.format = given.format;
    slot.request.desc.extra = 0;
    slot.request.desc.mipCount = given.extra;
    ImageView* image = slot.GetImage();
    if (image == nullptr ||
        !image->Reallocate(static_cast<int32_t>(given.wantedWidth), static_cast<int32_t>(given.wantedHeight), imageFormat,
                           true)) {
      GENERATION_ERROR(*this, "No memory for an image input of generated material '%s'", OwnerName(*this));
      return;
    }
    // The old buffer is freed even if the new format has 8 bits, since its size and layout belong
    // to the previous request.
    if (slot.convertedPixels != nullptr) FreeTagged(slot.convertedPixels, kMemoryTagGeneration);
    slot.convertedPixels = nullptr;
    if (sixteenBit) {
      // The cast comes first so that the product is computed in size_t. A 1024 by 1024 request
      // with 8 bytes per pixel takes 8388608 bytes.
      const size_t bytes = static_cast<size_t>(given.wantedWidth) * given.wantedHeight * bytesPerPixel;
      slot.convertedPixels = static_cast<uint8_t*>(AllocateTagged(bytes, 16, kMemoryTagGeneration, 0, __FILE__, __LINE__));
      if (slot.convertedPixels == nullptr) {
        manager.PostError("allocating a 16-bit image input", ownerId, kGenErrorOutOfMemory);
        return;
      }
      slot.request.desc.pixels = slot.convertedPixels;
    } else {
      slot.request.desc.pixels = image->pixels;
    }
  }
  if (slot.textureId == 0) {
    const uint8_t zero = QuantizeUnitFloat(0.0f);
    slot.image->Fill(ColorRGBA32{zero, zero, zero, zero}, 3);
    // The library reads the 16-bit buffer, not the view: it gets the same zeros.
    if (sixteenBit) std::memset(slot.convertedPixels, 0, static_cast<size_t>(slot.image->width) * slot.image->height * bytesPerPixel);
  } else {
    // The conversion on the next line reads the view, so the pixels have to be in it when this
    // call returns.
    manager.RequestTexturePixels(ownerId, slot.textureId, slot.image);
    slot.ConvertForLibrary(grey, sixteenBit, bytesPerPixel);
  }
  // Copied only after the conversion, because the 8-bit grey case replaces the pixel pointer
  // there.
  given.desc = slot.request.desc;
  manager.ImageDelivered(result != nullptr ? result->handle : 0, ownerId);
}
