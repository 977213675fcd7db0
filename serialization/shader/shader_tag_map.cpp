/*
 * Converts shader tags between runtime ids and texts through a temporary array of pairs. The
 * binary writer fills and sorts the array before the transfer, and reading archives turn its texts
 * back into ids afterwards.
 */
#include "serialization/shader/shader_tag_map.h"

#include <algorithm>
#include <cstring>

#include "serialization/archives/archives.h"

const char* const ShaderTagTextPair::kTransferTypeName = kTypeNamePair;
const char* const ShaderTagMap::kTransferTypeName = kTypeNameShaderTagMap;

template <class Archive>
void ShaderTagMap::Transfer(Archive& archive) {
  constexpr ArchiveKind kKind = Archive::kKind;
  if constexpr (kKind == ArchiveKind::kReferenceRemapper) {
    (void)archive;
  } else {
    ShaderBuildInterface& names = GetShaderBuildInterface();
    RecordArray<ShaderTagTextPair> texts(kMemoryTagThreadTemp);
    if constexpr (kKind == ArchiveKind::kBinaryWriter) {
      // On failure the error is reported and the transfer below still runs, so the field itself is
      // never left out of the stream.
      if (!ResizeArrayElements(texts, tags.size(), texts.tag)) {
        ENGINE_REPORT(kReportMemoryError, "Could not store %zu shader tags", tags.size());
      } else {
        size_t i = 0;
        for (const auto& [name, value] : tags) {
          texts[i].first = names.GetTagName(name);
          texts[i].second = names.GetTagName(value);
          ++i;
        }
        // The map is ordered by id, and ids belong to the running name table; sorting by text
        // makes the stored order independent of them.
        std::sort(texts.begin(), texts.end(), [](const ShaderTagTextPair& a, const ShaderTagTextPair& b) {
          return std::strcmp(a.first.CStr(), b.first.CStr()) < 0;
        });
      }
    }
    TransferTypedArrayField(texts, kPackageEntriesFieldName, kTypeNameMap, archive);
    // An absent named field leaves the temporary empty.
    if constexpr (kArchiveReads<Archive>) {
      for (const ShaderTagTextPair& pair : texts) {
        tags[names.LookUpTagName(pair.first.CStr())] = names.LookUpTagName(pair.second.CStr());
      }
    }
  }
}

ENGINE_INSTANTIATE_TRANSFERS(ShaderTagMap);
