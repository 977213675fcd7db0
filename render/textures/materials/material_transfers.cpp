// The stored form of Material (version 6): name, shader, keyword string, settings word, custom queue,
// the tag overrides as text pairs and the saved values (version 2) as three arrays of (name text,
// value). Written arrays are sorted by name text and the tags by key text, so equal materials write
// equal bytes whatever order their values were set in; on reading, the first of duplicate names wins.
// Reading changes neither the sheet nor the keyword mask: activation rebuilds them.
#include <map>
#include <string>

#include "foundation/math/small_value_types.h"
#include "render/pipeline/shaders/shader_data.h"
#include "graphics/device/programs/shader_property_name.h"
#include "render/pipeline/shaders/tag_name_map.h"
#include "render/textures/materials/material.h"
#include "serialization/shader/property_name_field.h"
#include "serialization/shader/shader.h"
#include "serialization/transfers/array_transfers.h"
#include "serialization/transfers/object_pointer_transfers.h"
#include "serialization/transfers/value_transfers.h"

namespace {
// These texts are the field names given to the archive. Changing one changes the stored form, and
// a reader that goes by name would no longer find the field in existing data.
constexpr char kShaderField[] = "shader";
constexpr char kShaderType[] = "Ref<Shader>";
constexpr char kKeywordsField[] = "shaderKeywords";
constexpr char kFlagsWordField[] = "flagsWord";
constexpr char kQueueField[] = "customRenderQueue";
constexpr char kTagsField[] = "stringTags";
constexpr char kSavedField[] = "savedProperties";
constexpr char kTexturesField[] = "textures";
constexpr char kFloatsField[] = "floats";
constexpr char kColorsField[] = "colours";
constexpr char kFirstField[] = "first";
constexpr char kSecondField[] = "second";
constexpr char kTextureField[] = "texture";
constexpr char kTextureType[] = "Ref<Texture>";
constexpr char kScaleField[] = "scale";
constexpr char kOffsetField[] = "offset";

// Tags are stored as text because NameToIdMap ids are looked up again on reading; an id itself is
// never written.
struct TagTextElement {
  CoreString first;
  CoreString second;
  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(first, kFirstField);
    // Text has a variable length, so each string is followed by an alignment step that must be the
    // same for reading and writing.
    archive.Align();
    archive.Transfer(second, kSecondField);
    archive.Align();
  }
};
const char* const TagTextElement::kTransferTypeName = kTypeNamePair;

struct StoredTextureEntry {
  GlobalObjectId texture = 0;
  Float2 scale{kTextureDefaultScale, kTextureDefaultScale};
  Float2 offset{0.0f, 0.0f};
  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive) {
    // The texture goes through the reference transfer, not as a plain number, so that a remapping
    // archive can replace its id.
    archive.TransferReference(texture, kTextureField, 0, kTextureType);
    TransferValueField(scale, kScaleField, archive);
    TransferValueField(offset, kOffsetField, archive);
  }
};
const char* const StoredTextureEntry::kTransferTypeName = "TextureEntry";

template <class Value>
struct NamedValueElement {
  // In memory this is a property id; the transfer below goes through the property's name.
  int32_t first = kShaderPropertyNone;
  Value second{};
  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive) {
    TransferPropertyNameField(first, kFirstField, archive);
    // A float is passed to the archive directly and a colour through the value helper, while a
    // texture entry is a record that runs its own Transfer.
    if constexpr (std::is_same_v<Value, float>) {
      archive.Transfer(second, kSecondField);
    } else if constexpr (std::is_same_v<Value, FloatColor>) {
      TransferValueField(second, kSecondField, archive);
    } else {
      archive.Transfer(second, kSecondField);
    }
  }
};
template <class Value>
const char* const NamedValueElement<Value>::kTransferTypeName = kTypeNamePair;

struct StoredSavedProperties {
  DynamicArray<NamedValueElement<StoredTextureEntry>> textures;
  DynamicArray<NamedValueElement<float>> floats;
  DynamicArray<NamedValueElement<FloatColor>> colours;
  static constexpr int16_t kTransferVersion = 2;
  static const char* const kTransferTypeName;

  StoredSavedProperties() = default;
  // The destructor destroys the array elements itself, so copying is ruled out rather than leaving
  // two objects answerable for the same elements.
  StoredSavedProperties(const StoredSavedProperties&) = delete;
  StoredSavedProperties& operator=(const StoredSavedProperties&) = delete;
  ~StoredSavedProperties() {
    DestroyArrayElements(textures);
    DestroyArrayElements(floats);
    DestroyArrayElements(colours);
  }
  template <class Archive>
  void Transfer(Archive& archive) {
    TransferTypedArrayField<NamedValueElement<StoredTextureEntry>, RecordElement<NamedValueElement<StoredTextureEntry>>>(
        textures, kTexturesField, kTypeNameMap, archive);
    TransferTypedArrayField<NamedValueElement<float>, RecordElement<NamedValueElement<float>>>(floats, kFloatsField,
                                                                                              kTypeNameMap, archive);
    TransferTypedArrayField<NamedValueElement<FloatColor>, RecordElement<NamedValueElement<FloatColor>>>(
        colours, kColorsField, kTypeNameMap, archive);
  }

  // The saved maps, each sorted by name text.
  bool Fill(const SavedMaterialProperties& saved) {
    const auto sortedTextures = saved.SortTexturesByName();
    const auto sortedFloats = saved.SortFloatsByName();
    const auto sortedVectors = saved.SortVectorsByName();
    // All three arrays get their size before any element is written; if one cannot, the function
    // returns false without having copied a value.
    if (!ResizeArrayElements(textures, sortedTextures.size(), textures.tag) ||
        !ResizeArrayElements(floats, sortedFloats.size(), floats.tag) ||
        !ResizeArrayElements(colours, sortedVectors.size(), colours.tag)) {
      return false;
    }
    for (size_t i = 0; i < sortedTextures.size(); ++i) {
      const SavedTextureValue& value = sortedTextures[i].second;
      // Four loose numbers become two pairs: scaleX 2, scaleY 3, offsetX 0.5, offsetY 0 are stored
      // as scale (2, 3) and offset (0.5, 0). Store takes them apart in the same order.
      textures.data[i] = {sortedTextures[i].first,
                          {value.texture, {value.scaleX, value.scaleY}, {value.offsetX, value.offsetY}}};
    }
    for (size_t i = 0; i < sortedFloats.size(); ++i) floats.data[i] = {sortedFloats[i].first, sortedFloats[i].second};
    for (size_t i = 0; i < sortedVectors.size(); ++i) {
      const ShaderVector& v = sortedVectors[i].second;
      // Every saved vector is stored as a colour, x to r through w to a, whether or not it holds
      // one.
      colours.data[i] = {sortedVectors[i].first, {v.x, v.y, v.z, v.w}};
    }
    return true;
  }
  // Replaces the maps; the first of duplicate names wins.
  void Store(SavedMaterialProperties& saved) const {
    // Clearing first means a name absent from the arrays does not survive from the earlier values.
    saved.Clear();
    for (const auto& element : textures) {
      const StoredTextureEntry& entry = element.second;
      // try_emplace leaves an existing entry alone: the same name with 1 and then 2 ends as 1.
      saved.textures.try_emplace(element.first, SavedTextureValue{entry.scale.x, entry.scale.y, entry.offset.x,
                                                                  entry.offset.y, entry.texture});
    }
    for (const auto& element : floats) saved.floats.try_emplace(element.first, element.second);
    for (const auto& element : colours) {
      const FloatColor& c = element.second;
      saved.vectors.try_emplace(element.first, ShaderVector{c.r, c.g, c.b, c.a});
    }
  }
};
const char* const StoredSavedProperties::kTransferTypeName = "SavedProperties";
}  // namespace

template <class Archive>
void Material::Transfer(Archive& archive) {
  constexpr ArchiveKind kKind = Archive::kKind;
  constexpr bool kWrites = kKind == ArchiveKind::kBinaryWriter;
  constexpr bool kReads = IsReadingArchiveKind(kKind);
  if constexpr (kWrites) {
    // A written material lists every property its shader declares.
    if (block == nullptr || (block->flags & MaterialValueBlock::kPropertiesBuilt) == 0) {
      // GetShader is used instead of GetShaderOrDefault, so a material without a shader does not
      // take on the default shader's names. A built block needs no such step, since building has
      // already saved the missing names.
      const ShaderData* data = GetShaderDataOf(GetShader());
      // This changes the material itself: after writing, the added defaults are saved values.
      // Names already saved keep their value.
      if (data != nullptr && data->defaultValues != nullptr) savedProperties.AddMissingFromSheet(*data->defaultValues);
    }
  }
  AssetObject::Transfer(archive);
  archive.TransferReference(shaderId, kShaderField, 0, kShaderType);
  archive.Transfer(keywordString, kKeywordsField);
  archive.Align();
  archive.Transfer(flagsWord, kFlagsWordField);
  archive.Transfer(customRenderQueue, kQueueField);

  // Tags are text and hold no object ids, so a remapping pass has nothing to change in them.
  if constexpr (kKind != ArchiveKind::kReferenceRemapper) {
    DynamicArray<TagTextElement> tags;
    if constexpr (kWrites) {
      // Ordered by key text: bytes of the common length, then the shorter first.
      std::map<std::string, std::string> byName;
      if (block != nullptr) {
        for (const TagOverride& entry : block->tagOverrides) {
          // The map's strings copy both texts within this statement, so nothing depends on how
          // long the results of GetName live.
          byName.emplace(NameToIdMap::GetName(entry.name).CStr(), NameToIdMap::GetName(entry.value).CStr());
        }
      }
      if (ResizeArrayElements(tags, byName.size(), tags.tag)) {
        size_t i = 0;
        for (const auto& [name, value] : byName) {
          tags.data[i].first = name.c_str();
          tags.data[i].second = value.c_str();
          ++i;
        }
      }
    }
    TransferTypedArrayField<TagTextElement, RecordElement<TagTextElement>>(tags, kTagsField, kTypeNameMap, archive);
    if constexpr (kReads) {
      // Also when a named archive lacks the field: the overrides are then emptied.
      std::map<std::string, std::string> byName;
      for (const TagTextElement& element : tags) byName.emplace(element.first.CStr(), element.second.CStr());
      // The overrides live in the block, which other materials may share; writing them without a
      // private block would change those materials too. If no private block can be had, the tags
      // read are dropped.
      if (EnsurePrivateBlock()) {
        block->tagOverrides.clear();
        for (const auto& [name, value] : byName) {
          block->SetTagOverride(NameToIdMap::Lookup(name.c_str()), NameToIdMap::Lookup(value.c_str()));
        }
      }
    }
    // Unlike StoredSavedProperties, this local array has no wrapper whose destructor ends its
    // elements, so the strings are destroyed here.
    DestroyArrayElements(tags);
  }

  StoredSavedProperties stored;
  // The named reader leaves absent arrays as they are: they start as the current values.
  if constexpr (kKind != ArchiveKind::kBinaryReader && kKind != ArchiveKind::kSwappedBinaryReader &&
                kKind != ArchiveKind::kLayoutTreeBuilder) {
    // A remapper needs the current values as well: it rewrites the texture ids inside these
    // arrays, and empty ones would make Store below wipe the maps.
    stored.Fill(savedProperties);
  }
  archive.Transfer(stored, kSavedField);
  // The arrays are copies, so remapped texture ids reach the material only through this step,
  // whereas shaderId was transferred in place. A writer leaves the maps as they are.
  if constexpr (kReads || kKind == ArchiveKind::kReferenceRemapper) stored.Store(savedProperties);
}

// The body of Transfer is defined in this source file, so its instantiations for the archive types
// have to be made here, after the definition.
ENGINE_DEFINE_TRANSFER_OPERATIONS(Material, "Material")
ENGINE_INSTANTIATE_TRANSFERS(Material);
