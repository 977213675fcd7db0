/*
 * Carries script calls to UI roots, geometry renderers and vertex lists. The root setters leave a
 * root with a parent alone, and the vertex builder bodies pass their lists to SplitUiVertices,
 * FillSequentialUiIndices and MergeUiVertices. Those three work in one order: check the input
 * lists, resolve the element classes, prepare the output arrays, copy element by element, finish
 * the fill. A bad argument is therefore refused before an output list is touched. They return
 * false on failure, but the bodies drop that result, so a script learns of a null list through the
 * pending exception.
 */
#include "ui/tree/ui_canvas_bindings.h"

#include <cstring>

#include "foundation/reporting/report.h"
#include "objects/tags/tag_and_layer_registry.h"
#include "scripting/bindings/binding_frame.h"
#include "scripting/classes/common_managed_types.h"
#include "scripting/manager/script_manager.h"
#include "scripting/managed_list_fill.h"
#include "scripting/managed_strings.h"
#include "ui/text/text_layout.h"
#include "ui/tree/ui_manager.h"
#include "ui/text/text_script_bindings.h"
#include "ui_bindings.gen.h"

namespace {

// The stream element sizes, as the managed records are laid out.
constexpr size_t kFloat3Size = 12;
// The sizes serve both as the stride between elements and as the number of bytes copied, so each
// has to match its managed element type exactly.
constexpr size_t kFloat2Size = 8;
constexpr size_t kColour32Size = 4;
constexpr size_t kFloat4Size = 16;
// Script index lists hold 32-bit integers, unlike the 16-bit indices of the upload buffers.
constexpr size_t kIndexSize = 4;

// A list's item array and element count as they were when read; a later change to the list does
// not show here.
struct ListView {
  ManagedObject* items = nullptr;
  size_t count = 0;
};

// A null list raises a script exception, while an object that is not a list is only reported. Both
// return false, and the name in what goes into the message.
bool ReadList(ManagedObject* list, const char* what, ListView& view) {
  if (list == nullptr) {
    SetPendingBindingException(kBindingRaiseArgument, "The %s list is null", what);
    return false;
  }
  if (!ReadManagedListItems(list, &view.items, &view.count)) {
    ENGINE_REPORT(kReportError, "The %s argument is no list", what);
    return false;
  }
  return true;
}

// Nothing is checked against the count here, so callers keep index below view.count. The size has
// to be that of the array's elements: in a 12-byte stream, index 2 lies 24 bytes past the first
// element.
char* Element(const ListView& view, size_t index, size_t size) {
  return ManagedArrayElementAddress(view.items, index, size);
}

struct StreamClasses {
  ManagedClass* vector3;
  ManagedClass* vector2;
  ManagedClass* colour32;
  ManagedClass* vector4;
  ManagedClass* int32;
  ManagedClass* vertex;
};

// All six classes are required even when the caller needs one, so FillSequentialUiIndices also
// fails while the vertex class is missing. That failure is returned without a report.
bool GetStreamClasses(StreamClasses& classes) {
  const CommonManagedTypes* types = &GetCommonManagedTypes();
  ScriptManager* manager = GetScriptManager();
  TextScriptClasses* text = GetTextScriptClassCache();
  if (types == nullptr || manager == nullptr || text == nullptr) return false;
  // Filled by position: the order has to follow the members of StreamClasses, because all six
  // share one pointer type and a swap would still compile.
  classes = {types->vector3Class, types->vector2Class, types->color32Class, types->vector4Class,
             manager->coreScriptClasses.int32Class, text->results[kTextClassVertex]};
  return classes.vector3 != nullptr && classes.vector2 != nullptr && classes.colour32 != nullptr &&
         classes.vector4 != nullptr && classes.int32 != nullptr && classes.vertex != nullptr;
}

// Room for count elements in the stream list; null (reported) when it cannot be made.
ManagedObject* Prepare(ManagedObject* list, ManagedClass* klass, size_t size, size_t count) {
  return PrepareManagedListItems(list, klass, size, count);
}

}  // namespace

// Falls back to 0 when there is no UI manager.
int32_t UiRootRegistryIndex(const UiRoot& root) {
  const UiManager* manager = GetUiManager();
  return manager != nullptr ? manager->IndexOfRoot(&root) : 0;
}

// A renderer whose first slot is not registered gives -1, and the slot's draw order is then not
// read. UiBatchOrderOf does the same with the item index.
int32_t UiBatchDepthOf(const UiGeometryRenderer& renderer) {
  const UiElementSlot& slot = renderer.GetFirstSlot();
  return slot.IsRegistered() ? slot.drawOrder : -1;
}

int32_t UiBatchOrderOf(const UiGeometryRenderer& renderer) {
  const UiElementSlot& slot = renderer.GetFirstSlot();
  return slot.IsRegistered() ? slot.itemIndex : -1;
}

// Takes whole vertices apart into six parallel lists: element i of every list comes from vertex i.
// An empty vertex list is valid, and the six lists are then finished with a count of 0.
bool SplitUiVertices(ManagedObject* vertices, const UiVertexStreamLists& streams) {
  ListView source;
  if (!ReadList(vertices, "vertex", source)) return false;
  // Checked before the first Prepare, so one null list leaves the other five as they were.
  for (ManagedObject* list : {streams.positions, streams.colours, streams.uv0, streams.uv1, streams.normals,
                              streams.tangents}) {
    if (list == nullptr) {
      SetPendingBindingException(kBindingRaiseArgument, "%s", "A stream list is null");
      return false;
    }
  }
  StreamClasses classes;
  if (!GetStreamClasses(classes)) return false;
  const size_t n = source.count;
  ManagedObject* positions = Prepare(streams.positions, classes.vector3, kFloat3Size, n);
  ManagedObject* colours = Prepare(streams.colours, classes.colour32, kColour32Size, n);
  ManagedObject* uv0 = Prepare(streams.uv0, classes.vector2, kFloat2Size, n);
  ManagedObject* uv1 = Prepare(streams.uv1, classes.vector2, kFloat2Size, n);
  ManagedObject* normals = Prepare(streams.normals, classes.vector3, kFloat3Size, n);
  ManagedObject* tangents = Prepare(streams.tangents, classes.vector4, kFloat4Size, n);
  if (positions == nullptr || colours == nullptr || uv0 == nullptr || uv1 == nullptr || normals == nullptr ||
      tangents == nullptr) {
    return false;
  }
  for (size_t i = 0; i < n; ++i) {
    TextVertex v;
    // The element size is sizeof(TextVertex), so the managed vertex has to share that struct's
    // layout. Copying to a local avoids reading managed memory through a TextVertex pointer.
    std::memcpy(&v, Element(source, i, sizeof v), sizeof v);
    std::memcpy(ManagedArrayElementAddress(positions, i, kFloat3Size), &v.position, kFloat3Size);
    std::memcpy(ManagedArrayElementAddress(colours, i, kColour32Size), &v.color, kColour32Size);
    std::memcpy(ManagedArrayElementAddress(uv0, i, kFloat2Size), &v.uv0, kFloat2Size);
    std::memcpy(ManagedArrayElementAddress(uv1, i, kFloat2Size), &v.uv1, kFloat2Size);
    std::memcpy(ManagedArrayElementAddress(normals, i, kFloat3Size), &v.normal, kFloat3Size);
    std::memcpy(ManagedArrayElementAddress(tangents, i, kFloat4Size), v.tangent, kFloat4Size);
  }
  for (ManagedObject* list : {streams.positions, streams.colours, streams.uv0, streams.uv1, streams.normals,
                              streams.tangents}) {
    // This takes the lists themselves, not the item arrays written above, and comes after the last
    // copy.
    FinishManagedListFill(list, n);
  }
  return true;
}

// Writes one index per source element, so a source of four gives 0, 1, 2, 3. Only the source's
// count matters, not what it holds. Such a list makes MergeUiVertices take stream elements in
// their own order.
bool FillSequentialUiIndices(ManagedObject* source, ManagedObject* indices) {
  ListView counted;
  if (!ReadList(source, "source", counted)) return false;
  if (indices == nullptr) {
    SetPendingBindingException(kBindingRaiseArgument, "%s", "The index list is null");
    return false;
  }
  StreamClasses classes;
  if (!GetStreamClasses(classes)) return false;
  ManagedObject* items = Prepare(indices, classes.int32, kIndexSize, counted.count);
  if (items == nullptr) return false;
  for (size_t i = 0; i < counted.count; ++i) {
    const int32_t value = static_cast<int32_t>(i);
    std::memcpy(ManagedArrayElementAddress(items, i, kIndexSize), &value, kIndexSize);
  }
  FinishManagedListFill(indices, counted.count);
  return true;
}

// Builds output vertex k from the element that index k names in all six streams. The result is as
// long as the index list, not the streams: indices 0, 1, 2, 2, 3, 0 over four-element streams give
// six vertices. Streams may differ in length as long as every index falls inside each of them.
bool MergeUiVertices(ManagedObject* vertices, const UiVertexStreamLists& streams, ManagedObject* indices) {
  if (vertices == nullptr) {
    SetPendingBindingException(kBindingRaiseArgument, "%s", "The vertex list is null");
    return false;
  }
  ListView positions, colours, uv0, uv1, normals, tangents, order;
  if (!ReadList(streams.positions, "position", positions) || !ReadList(streams.colours, "colour", colours) ||
      !ReadList(streams.uv0, "first texture coordinate", uv0) ||
      !ReadList(streams.uv1, "second texture coordinate", uv1) || !ReadList(streams.normals, "normal", normals) ||
      !ReadList(streams.tangents, "tangent", tangents) || !ReadList(indices, "index", order)) {
    return false;
  }
  // Every index is checked (unsigned, so a negative one is past the end too) before anything is
  // written: a script's index must never read past a stream.
  for (size_t i = 0; i < order.count; ++i) {
    uint32_t index;
    std::memcpy(&index, Element(order, i, kIndexSize), kIndexSize);
    for (const ListView* stream : {&positions, &colours, &uv0, &uv1, &normals, &tangents}) {
      // With four elements, index 3 passes and 4 fails. A script's -1 reads as 4294967295 and
      // fails too; the cast in the message shows it as -1 again.
      if (index >= stream->count) {
        ENGINE_REPORT(kReportError, "Vertex index %d at %zu is past the end of a stream of %zu elements",
                      static_cast<int32_t>(index), i, stream->count);
        return false;
      }
    }
  }
  StreamClasses classes;
  if (!GetStreamClasses(classes)) return false;
  // Comes after the index check, so a refused index leaves the vertex list unchanged.
  ManagedObject* out = Prepare(vertices, classes.vertex, sizeof(TextVertex), order.count);
  if (out == nullptr) return false;
  for (size_t i = 0; i < order.count; ++i) {
    uint32_t index;
    std::memcpy(&index, Element(order, i, kIndexSize), kIndexSize);
    // Zeroed first, so a member that the six copies do not set reaches the script as zero.
    TextVertex v{};
    std::memcpy(&v.position, Element(positions, index, kFloat3Size), kFloat3Size);
    std::memcpy(&v.color, Element(colours, index, kColour32Size), kColour32Size);
    std::memcpy(&v.uv0, Element(uv0, index, kFloat2Size), kFloat2Size);
    std::memcpy(&v.uv1, Element(uv1, index, kFloat2Size), kFloat2Size);
    std::memcpy(&v.normal, Element(normals, index, kFloat3Size), kFloat3Size);
    std::memcpy(v.tangent, Element(tangents, index, kFloat4Size), kFloat4Size);
    std::memcpy(ManagedArrayElementAddress(out, i, sizeof v), &v, sizeof v);
  }
  FinishManagedListFill(vertices, order.count);
  return true;
}

// ---- bodies ----

void Body_UiRoot_SetRenderMode(UiRoot& root, int32_t mode) {
  // A root with a parent ignores the call without an exception or a report; the three setters
  // below do the same.
  if (root.GetParentRoot() != nullptr) return;
  // An overlay canvas draws in the default sort layer: it is set while the old mode still takes one.
  if (mode == kUiRenderModeScreenOverlay) root.SetSortingLayerName(kDefaultSortLayerName);
  root.SetRenderMode(mode);
}

void Body_UiRoot_SetCamera(UiRoot& root, GlobalObjectId camera) {
  if (root.GetParentRoot() != nullptr) return;
  root.SetCamera(camera);
}

void Body_UiRoot_SetSecondFactor(UiRoot& root, float value) {
  if (root.GetParentRoot() != nullptr) return;
  // The script's value goes to the reference scale, which is set apart from the scale factor
  // below.
  root.SetReferenceScale(value);
}

void Body_UiRoot_SetScaleFactor(UiRoot& root, float value) {
  if (root.GetParentRoot() != nullptr) return;
  root.SetScaleFactor(value);
}

ManagedObject* Body_UiRoot_GetSortLayerName(UiRoot& root) {
  // The local string keeps the characters alive while the managed string is made from their
  // pointer and size.
  const FlexString name = root.GetSortingLayerName();
  return NewManagedString(name.CStr(), name.Size());
}

void Body_UiGeometryRenderer_SetAlpha(UiGeometryRenderer& renderer, float alpha) {
  // The renderer takes its colour as a whole, so the current one is read back first to keep red,
  // green and blue. The alpha is passed on without a clamp here.
  FloatColor colour = renderer.GetColor();
  colour.a = alpha;
  renderer.SetColor(colour);
}

void Body_UiVertexBuilder_SplitVertices(ManagedObject* vertices, ManagedObject* positions, ManagedObject* colours,
                                        ManagedObject* uv0, ManagedObject* uv1, ManagedObject* normals,
                                        ManagedObject* tangents) {
  // The braces fill the stream lists by position. All six arguments have the same type, so their
  // order has to be kept by hand, here and in the merge below.
  SplitUiVertices(vertices, UiVertexStreamLists{positions, colours, uv0, uv1, normals, tangents});
}

void Body_UiVertexBuilder_FillSequentialIndices(ManagedObject* source, ManagedObject* indices) {
  FillSequentialUiIndices(source, indices);
}

void Body_UiVertexBuilder_MergeVertices(ManagedObject* vertices, ManagedObject* positions, ManagedObject* colours,
                                        ManagedObject* uv0, ManagedObject* uv1, ManagedObject* normals,
                                        ManagedObject* tangents, ManagedObject* indices) {
  MergeUiVertices(vertices, UiVertexStreamLists{positions, colours, uv0, uv1, normals, tangents}, indices);
}

// The argument is ignored and the result is always 0, so it tells a caller nothing about the two
// registrations.
int32_t RegisterUiCanvasBindingsEntry(void* /*argument*/) {
  RegisterUiCanvasBindings1();
  RegisterUiCanvasBindings2();
  return 0;
}
