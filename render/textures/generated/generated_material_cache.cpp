// The disk cache of rendered outputs: one entry folder of the content cache per material (named
// after its cache key), one LZ4-compressed file per output, and the entry's info file listing the
// output files. A file is trusted only when its lengths agree with each other and with the image
// its header describes; anything else is deleted and the output rendered again.
#include <cstdio>
#include <cstring>
#include <vector>

#include "files/cache/content_cache_files.h"
#include "files/cache/content_store.h"
#include "files/content_cache.h"
#include "foundation/compression/compression_codec.h"
#include "foundation/files/path_operations.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "render/textures/generated/generated_material.h"
#include "render/textures/generated/generator_cache_file.h"
#include "render/textures/generated/threaded_generator_worker_manager.h"
#include "graphics/pixel_formats/texture_format.h"

namespace {

constexpr MemoryTag kMemoryTagCacheScratch = 1;

// Null stands both for a missing cache and for one with caching switched off, so callers need to
// test only the returned pointer.
ContentStore* CacheStore() {
  ContentCache* cache = FindContentCache();
  return cache != nullptr && cache->cachingEnabled != 0 ? cache->store : nullptr;
}

// LoadFromCache and StoreToCache return at once for other load behaviours. IsCached does not ask
// this, so its caller gets an answer for any state that has a cache folder.
bool UsesDiskCache(const GenerationState& state) { return state.loadBehaviour == 4 || state.loadBehaviour == 5; }

// The name is the output's StoredUid in decimal: uid 42 gives folder/42. A 32-bit value needs at
// most ten digits and a terminator, which fits the 16 bytes. The info file's list is compared by
// whole path, so reading and storing must both build paths here.
CoreString OutputFilePath(const CoreString& folder, const GeneratedOutputDesc& output) {
  char name[16];
  std::snprintf(name, sizeof name, "%u", output.StoredUid());
  CoreString path = folder;
  path.PushBack('/');
  path.Append(name);
  return path;
}

bool ReadFileList(const CoreString& folder, std::vector<CoreString>& files) {
  files.clear();
  return ReadEntryInfo(folder, nullptr, &files);
}

// Only the first match is erased, which is enough because StoreToCache never lists a path twice.
// The return also keeps the loop from using the iterator that erase made invalid.
void RemoveFromList(std::vector<CoreString>& files, const CoreString& path) {
  for (auto it = files.begin(); it != files.end(); ++it) {
    if (*it == path) {
      files.erase(it);
      return;
    }
  }
}

void DeleteEntryFolder(ContentStore& store, const CoreString& folder) {
  if (!store.RemoveEntry(folder)) DeleteCacheFolder(folder, store.root);
}

}  // namespace

// Zero means there is no valid image, and both the reader and the writer refuse it. A mipCount of
// 0 takes the level count from the dimensions. Writer and reader must share this calculation,
// since a file is accepted only when its stored raw size equals the result.
uint32_t GetGeneratedChainSize(uint32_t width, uint32_t height, uint32_t formatCode, uint32_t mipCount) {
  if (width == 0 || height == 0) return 0;
  const auto w = static_cast<int32_t>(width), h = static_cast<int32_t>(height);
  const int32_t levels = mipCount != 0 ? static_cast<int32_t>(mipCount) : CalculateMipCount(w, h, 1);
  return CalculateMipChainSize(w, h, FormatCodeToTextureFormat(formatCode), levels);
}

// The length test comes first so that both copies stay inside the buffer. The total is compared in
// 64 bits: a 120-byte file must state a packed size of 100, while a stated 0xFFFFFFFF would wrap
// round to 19 in 32-bit arithmetic.
bool CheckOutputFileHeader(const uint8_t* file, size_t length) {
  if (length < kGeneratedCacheHeaderSize) return false;
  uint32_t magic, packedSize;
  std::memcpy(&magic, file, 4);
  std::memcpy(&packedSize, file + 12, 4);
  return magic == kGeneratedCacheMagic && static_cast<uint64_t>(length) == static_cast<uint64_t>(packedSize) + 20;
}

// On success the caller owns desc.pixels and must free it with kMemoryTagGeneration. On failure
// there is nothing to free, though desc may already hold the header's values.
bool ReadOutputFileImage(const uint8_t* file, size_t length, GeneratorImageDesc& desc) {
  if (!CheckOutputFileHeader(file, length)) return false;
  uint16_t width, height;
  uint32_t packedSize, rawSize;
  std::memcpy(&width, file + 4, 2);
  std::memcpy(&height, file + 6, 2);
  std::memcpy(&packedSize, file + 12, 4);
  std::memcpy(&rawSize, file + 16, 4);
  desc = GeneratorImageDesc{};
  desc.width = width;
  desc.height = height;
  desc.format = file[8];
  desc.extra = file[9];
  desc.mipCount = file[10];
  // The uploader reads the chain the header describes: the stored bytes must be exactly that.
  if (packedSize == 0 || rawSize == 0 || rawSize != GetGeneratedChainSize(width, height, desc.format, desc.mipCount)) {
    return false;
  }
  Decompressor* decoder = CreateLz4Decompressor(kMemoryTagCacheScratch);
  void* pixels = AllocateTagged(rawSize, 16, kMemoryTagGeneration, 0, __FILE__, __LINE__);
  bool ok = decoder != nullptr && pixels != nullptr;
  if (ok) {
    // Both sizes go in and out: produced enters as the capacity of pixels and returns as the bytes
    // written. A shorter result is refused, as the end of the buffer would be left unset.
    size_t sourceSize = packedSize, produced = rawSize;
    ok = decoder->Decompress(file + kGeneratedCacheHeaderSize, &sourceSize, pixels, &produced) && produced == rawSize;
  }
  if (decoder != nullptr) decoder->Destroy(kMemoryTagCacheScratch);
  if (!ok) {
    if (pixels != nullptr) FreeTagged(pixels, kMemoryTagGeneration);
    return false;
  }
  desc.pixels = pixels;
  return true;
}

// Compresses into a scratch buffer and touches file only once everything has succeeded.
// desc.pixels must hold at least rawSize bytes. A null store skips the request for room.
bool WriteOutputFileImage(const GeneratorImageDesc& desc, uint32_t rawSize, std::vector<uint8_t>& file,
                          ContentStore* store) {
  Compressor* encoder = CreateLz4Compressor(kMemoryTagCacheScratch);
  if (encoder == nullptr) return false;
  const size_t bound = encoder->GetCompressBound(rawSize);
  bool ok = false;
  uint8_t* buffer = static_cast<uint8_t*>(AllocateTagged(bound, 16, kMemoryTagCacheScratch, 0, __FILE__, __LINE__));
  if (buffer == nullptr) {
    ENGINE_REPORT(kReportError, "No memory for %zu bytes to compress a generated image", bound);
  } else {
    // Enters as the buffer's capacity and comes back as the compressed size, which must fit the
    // header's 32-bit field.
    size_t packed = bound;
    if (!encoder->Compress(desc.pixels, rawSize, buffer, &packed, nullptr) || packed == 0 || packed > 0xFFFFFFFFu) {
      ENGINE_REPORT(kReportError, "A generated image could not be compressed");
    } else if (store == nullptr || store->MakeRoom(packed + kGeneratedCacheHeaderSize)) {
      // Room could be requested only after compression, when the exact file size was known. The
      // offsets below must match those in ReadOutputFileImage: magic at 0, width at 4, height at
      // 6, format, extra and mip count at 8 to 10, packed size at 12, raw size at 16, then the
      // data.
      file.resize(kGeneratedCacheHeaderSize + packed);
      const uint32_t magic = kGeneratedCacheMagic, packedSize = static_cast<uint32_t>(packed);
      std::memcpy(file.data(), &magic, 4);
      std::memcpy(file.data() + 4, &desc.width, 2);
      std::memcpy(file.data() + 6, &desc.height, 2);
      file[8] = desc.format;
      file[9] = desc.extra;
      file[10] = desc.mipCount;
      file[11] = 0;
      std::memcpy(file.data() + 12, &packedSize, 4);
      std::memcpy(file.data() + 16, &rawSize, 4);
      std::memcpy(file.data() + kGeneratedCacheHeaderSize, buffer, packed);
      ok = true;
    }
  }
  if (buffer != nullptr) FreeTagged(buffer, kMemoryTagCacheScratch);
  encoder->Destroy(kMemoryTagCacheScratch);
  return ok;
}

namespace {

// Reads one output's file: the header checked, and unless probing, the image unpacked into images.
bool ReadOutputFile(const CoreString& path, GeneratedImageMap* images, const GeneratedOutputDesc& output) {
  CoreString bytes;
  if (!IsFilePath(path) || !ReadFileToString(bytes, path)) return false;
  const auto* file = reinterpret_cast<const uint8_t*>(bytes.CStr());
  bool ok = CheckOutputFileHeader(file, bytes.Size());
  if (ok && images != nullptr) {
    GeneratorImageDesc desc{};
    ok = ReadOutputFileImage(file, bytes.Size(), desc);
    if (ok) {
      GeneratorImageDesc& slot = (*images)[output.textureId];
      // Two outputs with the same textureId share one map entry, so the earlier pixels are freed
      // before the entry is overwritten.
      if (slot.pixels != nullptr) FreeTagged(slot.pixels, kMemoryTagGeneration);
      slot = desc;
    }
  }
  return ok;
}

// True means the path may be listed in the entry, whether the file was written now or kept. After
// false, StoreToCache deletes whatever is at the path.
bool WriteOutputFile(const CoreString& path, const GeneratedOutputDesc& output, const GeneratorImageDesc& desc,
                     ContentStore& store) {
  // In these two data states an existing file is kept, and desc is not looked at.
  if (IsFilePath(path) && (output.textureDataState == 3 || output.textureDataState == 4)) return true;
  const uint32_t rawSize = GetGeneratedChainSize(desc.width, desc.height, desc.format, desc.mipCount);
  if (rawSize == 0 || desc.pixels == nullptr) return false;
  std::vector<uint8_t> file;
  if (!WriteOutputFileImage(desc, rawSize, file, &store)) return false;
  if (!WriteFileFromBuffer(file.data(), static_cast<uint32_t>(file.size()), path)) {
    ENGINE_REPORT(kReportError, "The generated image file '%s' could not be written", path.CStr());
    return false;
  }
  return true;
}

}  // namespace

// An empty result means no store is available.
CoreString GeneratedMaterial::GetCacheFolder(const GenerationState& state) {
  ContentStore* store = CacheStore();
  if (store == nullptr) return CoreString();
  char key[33];
  // Each pass writes two hex digits and a terminator that the next pass overwrites, so 16 bytes
  // fill 32 characters and the last terminator takes the 33rd. A byte of 10 becomes 0a.
  for (int i = 0; i < 16; ++i) std::snprintf(key + i * 2, 3, "%02x", state.cacheKey.bytes[i]);
  CoreString folder = store->GetFolder();
  folder.PushBack('/');
  folder.Append(key);
  return folder;
}

void GeneratedMaterial::ClearCache() {
  for (GeneratorInput& input : state.inputs) input.flags = (input.flags & ~kInputFlagMarked) | kInputFlagReapply;
  // The stale flag makes both LoadFromCache and StoreToCache return early. The flags are set
  // before the request so that the state it works from already carries them.
  state.flags |= kGenFlagCacheStale | kGenFlagInputsDirty;
  RequestUpdate();
}

bool GeneratedMaterial::IsCached(const GenerationState& state) {
  const CoreString folder = GetCacheFolder(state);
  std::vector<CoreString> files;
  if (folder.Empty() || !ReadFileList(folder, files) || files.empty()) return false;
  for (const GeneratedOutputDesc& output : state.outputs) {
    if (!ReadOutputFile(OutputFilePath(folder, output), nullptr, output)) return false;
  }
  return true;
}

// True only when every output with a texture was read. A partial load still counts: with one
// unreadable file out of three, two uids enter loadedOutputs, their images go to the manager, and
// the result is false.
bool GeneratedMaterial::LoadFromCache(ThreadedGeneratorWorkerManager& manager, GenerationState& state,
                                      std::set<uint32_t>& loadedOutputs) {
  if (!UsesDiskCache(state) || (state.flags & kGenFlagCacheStale) != 0) return false;
  ContentStore* store = CacheStore();
  const CoreString folder = GetCacheFolder(state);
  std::vector<CoreString> files;
  if (store == nullptr || !ReadFileList(folder, files) || files.empty()) return false;
  bool result = true;
  GeneratedImageMap images;
  for (const GeneratedOutputDesc& output : state.outputs) {
    if (output.textureId == 0) continue;
    const CoreString path = OutputFilePath(folder, output);
    if (ReadOutputFile(path, &images, output)) {
      loadedOutputs.insert(output.StoredUid());
    } else {
      result = false;
      // The file and its list entry go together, so the info file rewritten below does not name a
      // deleted file.
      DeletePathIfPresent(path.CStr(), false);
      RemoveFromList(files, path);
    }
  }
  manager.SetLoadedImages(images);
  if (files.empty()) {
    DeleteEntryFolder(*store, folder);
    return false;
  }
  // One time value serves both the info file and the store, so the two agree on when the entry was
  // last used.
  const int64_t now = GetContentCacheTime();
  WriteEntryInfo(folder, files, now);
  store->MarkEntryUsed(folder, now);
  return result;
}

void GeneratedMaterial::StoreToCache(GenerationState& state, const GeneratedImageMap& renderedImages,
                                     const std::set<uint32_t>& loadedOutputs) {
  if (!UsesDiskCache(state) || (state.flags & (kGenFlagCacheWritten | kGenFlagCacheStale)) != 0) return;
  ContentStore* store = CacheStore();
  if (store == nullptr) return;
  const CoreString folder = GetCacheFolder(state);
  std::vector<CoreString> files;
  // The result is ignored on purpose: without a readable info file the list starts empty and is
  // built up below. Files already listed stay listed.
  ReadFileList(folder, files);
  if (!IsDirectoryPath(folder) && !CreateDirectoryRecursive(folder)) return;
  for (const auto& entry : renderedImages) {
    const GeneratedOutputDesc* output = nullptr;
    for (const GeneratedOutputDesc& candidate : state.outputs) {
      if (candidate.textureId == entry.first) {
        output = &candidate;
        break;
      }
    }
    // Outputs that came from the cache are skipped, as their files are already in the folder.
    if (output == nullptr || loadedOutputs.count(output->StoredUid()) != 0) continue;
    const CoreString path = OutputFilePath(folder, *output);
    if (!WriteOutputFile(path, *output, entry.second, *store)) {
      DeletePathIfPresent(path.CStr(), false);
      RemoveFromList(files, path);
      continue;
    }
    bool listed = false;
    for (const CoreString& known : files) listed = listed || known == path;
    if (!listed) files.push_back(path);
  }
  if (files.empty()) {
    DeleteEntryFolder(*store, folder);
    return;
  }
  WriteEntryInfo(folder, files, GetContentCacheTime());
  // The folder is measured after the output files are written, so the size given to the store
  // includes them.
  store->AddEntryFolder(folder, SumFolderFileSizes(folder.CStr()));
  // Set only once the entry is complete. The early returns above leave it clear, so a later call
  // can try again.
  state.flags |= kGenFlagCacheWritten;
}
