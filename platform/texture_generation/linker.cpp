// The linker: joins the graphs of the packages added to a session into one linked blob. A uid that
// is already taken in the session (a second instance of a graph) is renumbered and the change told
// through the remap callback; link-time integers fix an input's value; derived outputs take their
// channels from outputs already in the session.
#include <map>
#include <new>
#include <set>

#include "platform/texture_generation/linked_blob_format.h"
#include "platform/texture_generation/texture_generation.h"

// Builds one GenLinkedBlob inside a session. Adding a package appends its inputs, programs and
// outputs with their indices shifted to the joined lists; later calls fix input values, derive
// outputs and choose which outputs to keep, and the result call serialises a filtered copy.
// Programs refer to inputs, and channels to programs, by position, so those lists grow but are not
// reordered. The session borrows the linker for its remap callback, so the linker must outlive
// calls that can renumber a uid.
struct GenLinker {
  GenLinkUidRemapFn remap = nullptr;
};

struct GenLinkSession {
  GenLinker* linker = nullptr;
  GenLinkedBlob blob;
  // Inputs and outputs share this one set, so an output whose uid equals that of an input already
  // in the session is renumbered too.
  std::set<uint32_t> usedUids;
  uint32_t nextUid = 1;
  // While false the result holds all outputs; once true it holds just those in selected, which may
  // be none.
  bool selecting = false;
  std::set<uint32_t> selected;
  std::vector<uint8_t> result;
};

namespace {

// Keeps a free, nonzero uid as it is and otherwise hands out a new one. If 5 is taken and 5 comes
// again, nextUid is 6, so 6 is returned and the callback gets (5, 6). The callers pass category 1
// for inputs, 0 for package outputs and -1 for derived outputs.
uint32_t TakeUid(GenLinkSession& session, uint32_t uid, int32_t category) {
  if (uid != 0 && session.usedUids.count(uid) == 0) {
    session.usedUids.insert(uid);
    // Moving nextUid past the uid keeps the search below short. For the largest uid this wraps to
    // 0, which the loop then steps over, because 0 stands for no uid.
    if (uid >= session.nextUid) session.nextUid = uid + 1;
    return uid;
  }
  while (session.usedUids.count(session.nextUid) != 0 || session.nextUid == 0) ++session.nextUid;
  const uint32_t fresh = session.nextUid++;
  session.usedUids.insert(fresh);
  if (session.linker->remap != nullptr) {
    session.linker->remap(reinterpret_cast<uintptr_t>(session.linker), category, uid, fresh);
  }
  return fresh;
}

// The pointer leads into the outputs vector, so it must not be used after another output is
// pushed.
GenLinkedOutput* FindOutput(GenLinkSession& session, uint32_t uid) {
  for (GenLinkedOutput& output : session.blob.outputs) {
    if (output.uid == uid) return &output;
  }
  return nullptr;
}

}  // namespace

extern "C" {

int32_t LinkerCreate(GenLinker** out, uint32_t version, uint32_t features) {
  if (out == nullptr) return kGenErrorArgument;
  *out = nullptr;
  // Both numbers must match exactly; on a mismatch the caller's pointer has already been set to
  // null.
  if (version != kGenLinkerVersion || features != kGenLinkerFeatures) return kGenErrorVersion;
  *out = new (std::nothrow) GenLinker();
  return *out != nullptr ? kGenOk : kGenErrorOutOfMemory;
}

int32_t LinkerSetCallback(GenLinker* linker, int32_t kind, void (*function)()) {
  if (linker == nullptr || kind != kGenCallbackLinkUidRemap) return kGenErrorArgument;
  // The function is later called through GenLinkUidRemapFn, so it must really have that signature.
  // Null switches the callback off.
  linker->remap = reinterpret_cast<GenLinkUidRemapFn>(function);
  return kGenOk;
}

int32_t LinkerRelease(GenLinker* linker) {
  if (linker == nullptr) return kGenErrorArgument;
  delete linker;
  return kGenOk;
}

int32_t LinkSessionCreate(GenLinkSession** out, GenLinker* linker) {
  if (out == nullptr || linker == nullptr) return kGenErrorArgument;
  *out = new (std::nothrow) GenLinkSession();
  if (*out == nullptr) return kGenErrorOutOfMemory;
  (*out)->linker = linker;
  return kGenOk;
}

int32_t LinkSessionAddPackage(GenLinkSession* session, const void* bytes, uint32_t count) {
  if (session == nullptr) return kGenErrorArgument;
  GenPackageDecl package;
  // Parsing goes into a local declaration, so a package that fails to parse leaves the session as
  // it was.
  const int32_t code = ParseGeneratorPackage(static_cast<const uint8_t*>(bytes), count, package);
  if (code != kGenOk) return code;
  for (const GenGraphDecl& graph : package.graphs) {
    // Taken before this graph's inputs are appended, as it is the offset for their local indices:
    // with 3 inputs already joined, local index 1 becomes 4.
    const uint32_t inputBase = static_cast<uint32_t>(session->blob.inputs.size());
    for (const GenInputDecl& input : graph.inputs) {
      GenLinkedInput linked;
      linked.uid = TakeUid(*session, input.uid, 1);
      linked.identifier = input.identifier;
      linked.valueType = input.valueType;
      for (int i = 0; i < 4; ++i) linked.value[i] = input.defaultValue[i];
      linked.minimum = input.minimum;
      linked.maximum = input.maximum;
      linked.role = input.role;
      session->blob.inputs.push_back(linked);
    }
    for (const GenOutputDecl& output : graph.outputs) {
      GenLinkedOutput linked;
      linked.uid = TakeUid(*session, output.uid, 0);
      linked.width = output.width;
      linked.height = output.height;
      linked.formatCode = output.formatCode;
      linked.mipCount = output.mipCount;
      const uint32_t program = static_cast<uint32_t>(session->blob.programs.size());
      std::vector<GenNode> nodes = output.nodes;
      // Node inputs are graph-local indices; in the blob they index the joined input list.
      for (GenNode& node : nodes) {
        // For other ops arg is no input index and must stay untouched. kGenNoInput is a marker,
        // and adding the base would turn it into an ordinary index.
        if ((node.op == kGenNodeInput || node.op == kGenNodeImage || node.op == kGenNodeNoise) &&
            node.arg != kGenNoInput) {
          node.arg += inputBase;
        }
      }
      session->blob.programs.push_back(std::move(nodes));
      // A package output starts with its own program and channels 0 to 3 mapped straight through.
      for (int channel = 0; channel < 4; ++channel) linked.channels[channel] = {program, channel, 0.0f, 1.0f};
      session->blob.outputs.push_back(linked);
    }
  }
  return kGenOk;
}

// Takes the uid as it stands in the session, after any renumbering. All four values are
// overwritten whatever the input's type, and InstanceCreate then leaves the input out of its list.
int32_t LinkSessionSetInputInts(GenLinkSession* session, uint32_t inputUid, const int32_t values[4]) {
  if (session == nullptr || values == nullptr) return kGenErrorArgument;
  for (GenLinkedInput& input : session->blob.inputs) {
    if (input.uid != inputUid) continue;
    if (input.valueType == kGenInputImage) return kGenErrorArgument;
    for (int i = 0; i < 4; ++i) input.value[i] = static_cast<float>(values[i]);
    input.constant = 1;
    return kGenOk;
  }
  return kGenErrorNotFound;
}

int32_t LinkSessionAddOutput(GenLinkSession* session, uint32_t* outUid, uint32_t formatCode, uint32_t libraryParam,
                             int32_t mode, const GenChannelTable* table) {
  if (session == nullptr || outUid == nullptr || table == nullptr || mode != 2) return kGenErrorArgument;
  if (!IsGenOutputFormat(formatCode)) return kGenErrorUnsupported;
  GenLinkedOutput derived;
  const GenLinkedOutput* first = nullptr;
  for (int i = 0; i < 4; ++i) {
    const GenChannelSource& source = table->channels[i];
    const GenLinkedOutput* from = FindOutput(*session, source.sourceUid);
    // All four channels need an existing source, even when the format stores fewer.
    if (from == nullptr) return kGenErrorNotFound;
    if (source.channel < 0 || source.channel > 3) return kGenErrorArgument;
    // Channel 0's source decides the size and mip count; the other sources may differ in size,
    // since programs are evaluated by position and not resampled.
    if (first == nullptr) first = from;
    // The source's own channel mapping is followed, so a derived output of a derived output works.
    const GenLinkedChannel& picked = from->channels[source.channel];
    derived.channels[i].program = picked.program;
    derived.channels[i].channel = picked.channel;
    derived.channels[i].rangeStart = source.rangeStart;
    derived.channels[i].rangeEnd = source.rangeEnd;
  }
  derived.useRanges = table->useRanges != 0 ? 1 : 0;
  derived.width = first->width;
  derived.height = first->height;
  derived.mipCount = first->mipCount;
  derived.formatCode = formatCode;
  derived.libraryParam = libraryParam;
  // Uid 0 forces a fresh number, so the remap callback also hears of derived outputs, with 0 as
  // the old uid.
  derived.uid = TakeUid(*session, 0, -1);
  session->blob.outputs.push_back(derived);
  *outUid = derived.uid;
  return kGenOk;
}

// Mode 2 starts an empty selection and ignores uid; mode 1 adds one output to it. Selecting the
// same uid twice changes nothing.
int32_t LinkSessionSelect(GenLinkSession* session, int32_t mode, uint32_t uid) {
  if (session == nullptr) return kGenErrorArgument;
  if (mode == 2) {
    session->selecting = true;
    session->selected.clear();
    return kGenOk;
  }
  if (mode != 1) return kGenErrorArgument;
  if (FindOutput(*session, uid) == nullptr) return kGenErrorNotFound;
  session->selecting = true;
  session->selected.insert(uid);
  return kGenOk;
}

int32_t LinkSessionGetResult(GenLinkSession* session, const void** bytes, uint32_t* count) {
  if (session == nullptr || bytes == nullptr || count == nullptr) return kGenErrorArgument;
  GenLinkedBlob kept;
  // Inputs and programs are copied whole even if no kept output uses them, because dropping one
  // would shift the indices stored in nodes and channels.
  kept.inputs = session->blob.inputs;
  kept.programs = session->blob.programs;
  for (const GenLinkedOutput& output : session->blob.outputs) {
    if (!session->selecting || session->selected.count(output.uid) != 0) kept.outputs.push_back(output);
  }
  // The bytes belong to the session; the caller must copy them before asking for a result again or
  // releasing the session.
  WriteLinkedBlob(kept, session->result);
  *bytes = session->result.data();
  *count = static_cast<uint32_t>(session->result.size());
  return kGenOk;
}

int32_t LinkSessionRelease(GenLinkSession* session) {
  if (session == nullptr) return kGenErrorArgument;
  delete session;
  return kGenOk;
}

}  // extern "C"
