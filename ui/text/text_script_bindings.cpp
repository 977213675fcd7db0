/*
 * Carries calls from managed scripts to the font and text layout code and turns the results back
 * into managed arrays and lists. The Body_ functions check their arguments, convert names or
 * settings through temporary lists, and call the helpers above them or the font data directly.
 * Managed result classes come from one cache indexed by TextResultClass. A script's layout builder
 * holds its TextLayoutResult as a pointer in the wrapper record, written by Construct, and cleared
 * by Destroy before the object is released.
 */
#include "ui/text/text_script_bindings.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "foundation/math/unit_float.h"
#include "foundation/reporting/report.h"
#include "foundation/text/core_string.h"
#include "foundation/text/wide_buffer.h"
#include "scripting/bindings/binding_frame.h"
#include "scripting/bindings/main_thread_release.h"
#include "scripting/bindings/wrapper_record_word.h"
#include "scripting/classes/engine_managed_names.h"
#include "scripting/classes/script_class_caches.h"
#include "scripting/managed_class_helpers.h"
#include "scripting/managed_strings.h"
#include "scripting/wrappers/script_object_wrappers.h"
#include "ui/text/font_names.h"
#include "ui/text/system_font_registry.h"
#include "ui_bindings.gen.h"

namespace {

// The temporary glyph list a script's records are converted into.
constexpr MemoryTag kMemoryTagScriptGlyphs = 68;

// Indexed by TextResultClass, so the order here must follow that enumeration; a swapped pair would
// give scripts arrays of the wrong element type.
constexpr const char* kTextResultClassNames[kTextClassCount] = {"UiVertex", "TextCharacterInfo", "TextLineInfo",
                                                              "CharacterInfo"};

// A missing class is reported and leaves a null slot, and the others are still looked up. Users of
// that slot then return null or 0 instead of failing here.
void FillTextScriptClasses(TextScriptClasses& classes) {
  for (int32_t i = 0; i < kTextClassCount; ++i) {
    classes.results[i] = FindClassInAssemblyByText(kEngineAssemblyName, "GameEngine", kTextResultClassNames[i]);
    if (classes.results[i] == nullptr) {
      ENGINE_REPORT(kReportError, "The engine assembly has no text result class %s", kTextResultClassNames[i]);
    }
  }
}

using TextClassCache = ModuleScriptClassCache<TextScriptClasses, &FillTextScriptClasses>;

// Null covers both a cache that cannot be had and a class that was not found, so callers need a
// single check.
ManagedClass* ResultClass(TextResultClass kind) {
  TextScriptClasses* classes = GetTextScriptClassCache();
  return classes != nullptr ? classes->results[kind] : nullptr;
}

}  // namespace

// Returns null when memory runs out instead of throwing, and Body_TextLayoutBuilder_Construct
// stores that null as it is.
TextLayoutResult* NewScriptTextLayout() { return new (std::nothrow) TextLayoutResult(); }

// Takes only layouts from NewScriptTextLayout, whose plain new this delete pairs with. Null is
// accepted.
void DeleteScriptTextLayout(TextLayoutResult* layout) {
  if (layout == nullptr) return;
  layout->Destroy();
  delete layout;
}

// Copies the script's request field by field into the generator's settings, turning its integer
// flags into booleans. The result is the layout's own valid flag; the error code travels
// separately, so a caller that wants the reason has to pass error.
bool PopulateScriptTextLayout(TextLayoutResult& layout, const CoreString& text, FontAsset* font,
                              const TextLayoutRequest& request, int32_t* error) {
  // Zeroed first: deviceColourOrder and keepAfterOverflow have no counterpart set here and stay
  // false.
  TextGenerationSettings settings{};
  settings.text = &text;
  // A missing font is passed on as null so that Populate can answer with kTextErrorNoFont.
  settings.fontData = font != nullptr ? font->fontData : nullptr;
  settings.color = TextColourBytes(request.colour);
  settings.fontSize = request.fontSize;
  settings.scaleFactor = request.scale;
  settings.lineSpacing = request.lineSpacing;
  settings.fontStyle = request.fontStyle;
  settings.richText = request.richText != 0;
  settings.bestFit = request.fit != 0;
  settings.minSize = request.minimumSize;
  settings.maxSize = request.maximumSize;
  settings.verticalOverflow = request.verticalOverflow;
  settings.horizontalOverflow = request.horizontalOverflow;
  settings.updateBounds = request.updateBounds != 0;
  settings.anchor = request.anchor;
  settings.extents = request.extents;
  settings.pivot = request.pivot;
  settings.alignByGeometry = request.alignByGeometry != 0;
  layout.Populate(settings, error);
  return layout.valid;
}

bool FontHasCharacter(FontAsset& font, int32_t character) {
  if (font.fontData == nullptr) return false;
  return font.fontData->HasCharacter(static_cast<uint16_t>(character), 0, 0);
}

// The values are listed in the field order of ScriptCharacterInfo, so reordering that struct means
// reordering them here.
ScriptCharacterInfo CharacterInfoOfGlyph(const GlyphRecord& glyph) {
  return ScriptCharacterInfo{static_cast<int32_t>(glyph.index), glyph.uvRect, glyph.vertexRect, glyph.advance,
                             glyph.size, glyph.style, glyph.rotated ? 1 : 0};
}

// The reverse of CharacterInfoOfGlyph. Any non-zero rotated value counts as true, so a script's 2
// comes back as 1.
GlyphRecord GlyphOfCharacterInfo(const ScriptCharacterInfo& info) {
  GlyphRecord glyph;
  glyph.index = static_cast<uint32_t>(info.index);
  glyph.uvRect = info.uvRect;
  glyph.vertexRect = info.vertexRect;
  glyph.advance = info.advance;
  glyph.size = info.size;
  glyph.style = info.style;
  glyph.rotated = info.rotated != 0;
  return glyph;
}

// On every failure path info keeps its old contents, so callers must look at the result before
// reading it.
bool FontCharacterInfo(FontAsset& font, int32_t character, ScriptCharacterInfo* info, int32_t size, int32_t style) {
  if (font.fontData == nullptr || info == nullptr) return false;
  const GlyphRecord* glyph = font.fontData->FindGlyph(static_cast<uint16_t>(character), size, style, 1.0f, nullptr);
  if (glyph == nullptr) return false;
  *info = CharacterInfoOfGlyph(*glyph);
  // Reports the character the script asked for, whatever index the glyph record carries.
  info->index = character;
  return true;
}

void RequestFontCharacters(FontAsset& font, ManagedObject* text, int32_t size, int32_t style) {
  if (font.fontData == nullptr) return;
  // Borrowed for this call only.
  WideBuffer borrowed;
  borrowed.BorrowManagedString(text);
  // An empty text has nothing to request, so the font is left alone.
  if (borrowed.length == 0) return;
  font.fontData->EnsureGlyphs(borrowed.units, static_cast<int32_t>(borrowed.length), size, 1.0f, style, nullptr);
}

// A font without data gives an empty array, while null means that the class or the array could not
// be had.
ManagedObject* FontCharacterInfoArray(FontAsset& font) {
  ManagedClass* klass = ResultClass(kTextClassGlyph);
  if (klass == nullptr) return nullptr;
  const size_t count = font.fontData != nullptr ? font.fontData->glyphs.size : 0;
  ManagedObject* array = NewManagedArray(klass, sizeof(ScriptCharacterInfo), count);
  if (array == nullptr) return nullptr;
  for (size_t i = 0; i < count; ++i) {
    const ScriptCharacterInfo info = CharacterInfoOfGlyph(font.fontData->glyphs.data[i]);
    // Copies whole records, with the record's size as the element stride. The managed
    // CharacterInfo must therefore match ScriptCharacterInfo byte for byte, or later elements
    // would be shifted.
    std::memcpy(ManagedArrayElementAddress(array, i, sizeof info), &info, sizeof info);
  }
  return array;
}

// Replaces the font's whole glyph list. All records are converted into a temporary list first, so
// running out of memory for that leaves the font's glyphs untouched.
void SetFontCharacterInfoArray(FontAsset& font, ManagedObject* records) {
  if (font.fontData == nullptr) return;
  const uintptr_t count = GetManagedArrayLength(records);
  DynamicArray<GlyphRecord> converted;
  converted.tag = kMemoryTagScriptGlyphs;
  if (!ResizeArrayElements(converted, count, kMemoryTagScriptGlyphs)) {
    ENGINE_REPORT(kReportMemoryError, "Could not convert %zu glyph records", static_cast<size_t>(count));
    return;
  }
  for (uintptr_t i = 0; i < count; ++i) {
    ScriptCharacterInfo info;
    std::memcpy(&info, ManagedArrayElementAddress(records, i, sizeof info), sizeof info);
    converted.data[i] = GlyphOfCharacterInfo(info);
  }
  DynamicArray<GlyphRecord>& glyphs = font.fontData->glyphs;
  if (ResizeArrayElements(glyphs, converted.size, glyphs.tag)) {
    std::copy(converted.begin(), converted.end(), glyphs.data);
    // Lookups go through an index over the glyph list, which no longer describes the list once its
    // contents have been replaced.
    font.fontData->RebuildGlyphIndex();
  } else {
    ENGINE_REPORT(kReportMemoryError, "Could not replace the %zu glyphs of a font", converted.size);
  }
  converted.FreeStorage();
}

// TextColourOfBytes is the way back, but a channel between two byte steps does not return exactly.
Rgba8Color TextColourBytes(const FloatColor& colour) {
  return Rgba8Color{QuantizeUnitFloat(colour.r), QuantizeUnitFloat(colour.g), QuantizeUnitFloat(colour.b),
                    QuantizeUnitFloat(colour.a)};
}

// 255 gives 1 and 51 gives 0.2.
FloatColor TextColourOfBytes(Rgba8Color colour) {
  return FloatColor{colour.r / 255.0f, colour.g / 255.0f, colour.b / 255.0f, colour.a / 255.0f};
}

TextScriptClasses* GetTextScriptClassCache() { return TextClassCache::Get(); }

// A negative count is treated as 0. The result is 0 when the class is missing, so an unfilled list
// and an empty one look alike to the caller.
int32_t FillTextLayoutList(ManagedObject* list, TextResultClass kind, const void* records, int32_t count,
                           size_t elementSize) {
  ManagedClass* klass = ResultClass(kind);
  if (klass == nullptr) return 0;
  return static_cast<int32_t>(
      FillManagedListFromRecords(list, klass, records, static_cast<size_t>(std::max(count, 0)), elementSize));
}

ManagedObject* NewTextLayoutArray(TextResultClass kind, const void* records, int32_t count, size_t elementSize) {
  ManagedClass* klass = ResultClass(kind);
  if (klass == nullptr) return nullptr;
  const size_t length = static_cast<size_t>(std::max(count, 0));
  ManagedObject* array = NewManagedArray(klass, elementSize, length);
  // All records are copied in one block, so elementSize must equal both the native record size and
  // the managed element size. The copy is skipped for length 0, where records may be null and
  // there is no first element to address.
  if (array != nullptr && length > 0) std::memcpy(ManagedArrayElementAddress(array, 0, elementSize), records, length * elementSize);
  return array;
}

// ---- bodies ----

ManagedObject* Body_FontAsset_GetFontNames(FontAsset& font) {
  // Scripts get an empty array here rather than null, so they can loop over it without a check.
  if (font.fontData == nullptr) return NewManagedStringArray(nullptr, 0);
  return NewManagedStringArray(font.fontData->fontNames.data, font.fontData->fontNames.size);
}

namespace {

// The managed array of names as engine texts (a null element gives an empty name); false when the
// list cannot be had (reported).
bool ReadNames(ManagedObject* names, DynamicArray<CoreString>& list) {
  const uintptr_t count = GetManagedArrayLength(names);
  if (!ResizeArrayElements(list, count, kMemoryTagThreadTemp)) {
    ENGINE_REPORT(kReportMemoryError, "Could not read %zu font names", static_cast<size_t>(count));
    return false;
  }
  for (uintptr_t i = 0; i < count; ++i) {
    ManagedStringToCoreString(list.data[i], static_cast<ManagedObject*>(ManagedArrayGetPointer(names, i)));
  }
  return true;
}

// Shrinks the list to no elements before releasing its storage, so the names are dealt with while
// the array that holds them still exists.
void FreeNames(DynamicArray<CoreString>& list) {
  ResizeArrayElements(list, 0, kMemoryTagThreadTemp);
  list.FreeStorage();
}

}  // namespace

// Only names the font; no font data is loaded or created here.
void Body_FontAsset_Construct(FontAsset& font, const CoreString& name) { font.SetName(name.CStr()); }

// Makes the engine font first and binds it to the managed object only on success, so a failed call
// raises an exception and leaves self without a font.
void Body_FontAsset_ConstructDynamic(ManagedObject* self, ManagedObject* names, int32_t size) {
  if (self == nullptr) return;
  DynamicArray<CoreString> list;
  list.tag = kMemoryTagThreadTemp;
  FontAsset* font = ReadNames(names, list) ? CreateFontFromSystemFontNames(list, size) : nullptr;
  // Freed before the result is checked, so the failure path releases the names too.
  FreeNames(list);
  if (font == nullptr) {
    SetPendingBindingException(kBindingRaiseEngine, "%s", "No dynamic font could be made of the names");
    return;
  }
  BindScriptObject(self, font);
}

ManagedObject* Body_FontAsset_GetInstalledFontNames() {
  DynamicArray<CoreString> files;
  files.tag = kMemoryTagThreadTemp;
  ListSystemFontNames(files);
  ManagedObject* array = NewManagedStringArray(files.data, files.size);
  FreeNames(files);
  return array;
}

// Does nothing for a font without data, and reports an error for a static one. Order counts when
// comparing: the same names in another sequence are a change.
void Body_FontAsset_SetFontNames(FontAsset& font, ManagedObject* names) {
  if (font.fontData == nullptr) return;
  if (font.fontData->characterMapping != kCharacterMappingDynamic) {
    ENGINE_REPORT(kReportError, "Font names can only be set on a dynamic font");
    return;
  }
  DynamicArray<CoreString> list;
  list.tag = kMemoryTagThreadTemp;
  if (!ReadNames(names, list)) return;
  // The sizes must be compared first. std::equal reads as many elements from the font's list as
  // the new list has, and would run past the end of a shorter one.
  const bool changed = font.fontData->fontNames.size != list.size ||
                       !std::equal(list.begin(), list.end(), font.fontData->fontNames.begin(),
                                   [](const CoreString& a, const CoreString& b) { return a == b; });
  // Setting the same names again skips all of this and keeps the glyphs already in the atlas.
  if (changed) {
    font.fontData->SetFontNames(list);
    font.fontData->LoadMemoryFaces();
    font.fontData->ResetAtlas();
  }
  FreeNames(list);
}

void Body_TextLayoutBuilder_Construct(ManagedObject* self) {
  if (self == nullptr) {
    SetPendingBindingException(kBindingRaiseNullObject, "%s", "The text layout builder is null");
    return;
  }
  // Null when the memory cannot be had: every later binding raises the null-object exception.
  WriteWrapperRecord(self, NewScriptTextLayout());
}

// A second call finds the null written by the first and returns, so the layout is released once.
// The record is cleared before the release is handed over, so no later binding can pick up a
// layout that is about to go.
void Body_TextLayoutBuilder_Destroy(ManagedObject* self) {
  TextLayoutResult* layout = ReadWrapperRecord<TextLayoutResult>(self);
  if (layout == nullptr) return;
  WriteWrapperRecord(self, nullptr);
  // The lambda captures nothing, because it must convert to a plain function pointer; the layout
  // travels as the separate argument.
  ReleaseScriptRecordOnMainThread([](void* record) { DeleteScriptTextLayout(static_cast<TextLayoutResult*>(record)); },
                                  layout);
}

bool Body_TextLayoutBuilder_Populate(TextLayoutResult& layout, const CoreString& text, FontAsset* font,
                                     const TextLayoutRequest& request, int32_t* error) {
  // Populate gets a local code, so error may be null here, and a caller that passes it receives a
  // value whether or not the layout is valid.
  int32_t code = 0;
  const bool valid = PopulateScriptTextLayout(layout, text, font, request, &code);
  if (error != nullptr) *error = code;
  return valid;
}

// Wraps the registration in a function that takes a pointer and returns an integer. The argument
// is ignored and the result is 0 each time.
int32_t RegisterFontTextBindingsEntry(void* /*argument*/) {
  RegisterFontTextBindings();
  return 0;
}
