// Surfaces, textures and queries: every level is memory with a real pitch; locks hand out those
// bytes (never for the default pool, which the device keeps for itself, but for dynamic textures).
#include <chrono>
#include <cstring>

#include "platform/d3d9/d3d9_layer_objects.h"

// Works on a local and copies it out at the end, so an unknown format leaves the caller's
// structure alone. Cases that set only blockBytes keep the defaults of one-pixel blocks, no depth
// and no stencil; the others replace the whole record.
bool GetD3D9LayerFormatLayout(D3DFORMAT format, D3D9LayerFormatLayout* layout) {
  D3D9LayerFormatLayout result{0, 1, false, 0};
  switch (format) {
    case D3DFMT_A8:
    case D3DFMT_L8:
    case D3DFMT_R3G3B2:
      result.blockBytes = 1;
      break;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4:
    case D3DFMT_A8R3G3B2:
    case D3DFMT_A8L8:
    case D3DFMT_L16:
    case D3DFMT_R16F:
    // A packed format in which two neighbouring pixels share four bytes; it is laid out here as 2
    // bytes a pixel, which gives the same pitch for even widths.
    case D3DFMT_G8R8_G8B8:
      result.blockBytes = 2;
      break;
    case D3DFMT_R8G8B8:
      result.blockBytes = 3;
      break;
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_A2B10G10R10:
    case D3DFMT_A8B8G8R8:
    case D3DFMT_X8B8G8R8:
    case D3DFMT_G16R16:
    case D3DFMT_A2R10G10B10:
    case D3DFMT_G16R16F:
    case D3DFMT_R32F:
    // Gets the size of a 32-bit colour format, so a surface of it has a pitch and bytes like any
    // other.
    case D3DFMT_NULL:
      result.blockBytes = 4;
      break;
    case D3DFMT_A16B16G16R16:
    case D3DFMT_A16B16G16R16F:
    case D3DFMT_G32R32F:
      result.blockBytes = 8;
      break;
    case D3DFMT_A32B32G32R32F:
      result.blockBytes = 16;
      break;
    // 4 x 4 pixel blocks of 8 bytes: a 16 x 16 level is 4 blocks by 4, 128 bytes in all.
    case D3DFMT_DXT1:
    case D3DFMT_ATI1:
      result = {8, 4, false, 0};
      break;
    // The same 4 x 4 grid with 16 bytes a block, so twice the memory of DXT1 at the same size.
    case D3DFMT_DXT3:
    case D3DFMT_DXT5:
    case D3DFMT_ATI2:
      result = {16, 4, false, 0};
      break;
    case D3DFMT_D16:
    case D3DFMT_D16_LOCKABLE:
    case D3DFMT_DF16:
      result = {2, 1, true, 0};
      break;
    case D3DFMT_D15S1:
      result = {2, 1, true, 1};
      break;
    case D3DFMT_D32:
    case D3DFMT_D24X8:
      result = {4, 1, true, 0};
      break;
    case D3DFMT_D24S8:
    // Depth that can be read as a texture; it has the layout of D24S8, with 8 stencil bits.
    case D3DFMT_INTZ:
      result = {4, 1, true, 8};
      break;
    case D3DFMT_D24X4S4:
      result = {4, 1, true, 4};
      break;
    // A newly supported format needs a case above; otherwise it ends here and counts as unknown.
    default:
      return false;
  }
  *layout = result;
  return true;
}

// The id is taken in the initialiser list, so it is there when the body puts it into the label.
D3D9LayerObject::D3D9LayerObject(const char* kind) : id_(GetD3D9LayerState().NextObjectId()) {
  label_ = std::string(kind) + "#" + std::to_string(id_);
  GetD3D9LayerState().liveObjects.fetch_add(1);
}

D3D9LayerObject::~D3D9LayerObject() { GetD3D9LayerState().liveObjects.fetch_sub(1); }

// A cast between two unrelated bases of the same object, which only dynamic_cast can do. It gives
// null for a null pointer too.
D3D9LayerObject* AsD3D9LayerObject(IUnknown* object) { return dynamic_cast<D3D9LayerObject*>(object); }

std::string D3D9LayerLabel(IUnknown* object) {
  if (object == nullptr) return "null";
  D3D9LayerObject* layer = AsD3D9LayerObject(object);
  return layer != nullptr ? layer->Label() : "foreign";
}

// Works in whole blocks, so levels smaller than a block still take one. A 2 x 2 DXT1 level has (2
// + 3) / 4 = 1 block each way and so 8 bytes.
bool D3D9LayerLevel::Allocate(const D3D9LayerFormatLayout& layout, uint32_t w, uint32_t h, uint32_t d) {
  width = w;
  height = h;
  depth = d;
  // Adding blockSize - 1 before the division rounds up to whole blocks; with a block size of 1 it
  // is simply width times bytes.
  pitch = (w + layout.blockSize - 1) / layout.blockSize * layout.blockBytes;
  // Rows of blocks, not of pixels. Being 64 bits wide, it makes the products below 64-bit as well,
  // so large sizes are caught by the limit and do not wrap past it.
  const uint64_t rows = (h + layout.blockSize - 1) / layout.blockSize;
  const uint64_t slice = rows * pitch;
  const uint64_t total = slice * d;
  // One slice has to fit the 32-bit slicePitch, and the whole level may take at most 4 GiB. The
  // return comes before slicePitch and bytes are touched.
  if (slice > 0xFFFFFFFFull || total > (1ull << 32)) return false;
  slicePitch = static_cast<uint32_t>(slice);
  // Also clears old content when the level is allocated again, so a new level reads as zeros.
  bytes.assign(static_cast<size_t>(total), 0);
  return true;
}

D3D9LayerResource::D3D9LayerResource(const char* kind, D3D9LayerDevice* owner, D3DFORMAT resourceFormat,
                                     D3DPOOL resourcePool, uint32_t resourceUsage, bool counted)
    : D3D9LayerObject(kind),
      device(owner),
      format(resourceFormat),
      pool(resourcePool),
      usage(resourceUsage),
      counted_(counted && resourcePool < kD3DPoolCount) {
  // Done in the base constructor because the surface constructor sizes its bytes from layout right
  // after.
  GetD3D9LayerFormatLayout(format, &layout);
  // The pool can index the counters without a further test, since counted_ is false for values at
  // or above kD3DPoolCount.
  if (counted_) GetD3D9LayerState().liveResources[pool].fetch_add(1);
}

D3D9LayerResource::~D3D9LayerResource() {
  if (counted_) GetD3D9LayerState().liveResources[pool].fetch_sub(1);
}

namespace {

// The byte offset of the rectangle's corner; false when it lies outside the level or off the block grid.
bool RectOffset(const D3D9LayerLevel& level, const D3D9LayerFormatLayout& layout, const D3DBOX* box, size_t* offset) {
  // No box means the whole level, which starts at its first byte.
  if (box == nullptr) {
    *offset = 0;
    return true;
  }
  // Refuses empty or reversed boxes, boxes past an edge, and corners inside a block. Right and
  // Bottom need not be on the grid. For a DXT1 level with pitch 24, a corner at Left 4, Top 8
  // gives 8 / 4 * 24 + 4 / 4 * 8 = 56.
  if (box->Left >= box->Right || box->Top >= box->Bottom || box->Right > level.width || box->Bottom > level.height ||
      box->Front >= box->Back || box->Back > level.depth || box->Left % layout.blockSize != 0 ||
      box->Top % layout.blockSize != 0) {
    return false;
  }
  *offset = static_cast<size_t>(box->Front) * level.slicePitch +
            static_cast<size_t>(box->Top / layout.blockSize) * level.pitch +
            static_cast<size_t>(box->Left / layout.blockSize) * layout.blockBytes;
  return true;
}

// Covers exactly slice 0. Negative coordinates become very large unsigned numbers: a right edge of
// -1 turns into 4294967295 and fails RectOffset's width test.
D3DBOX BoxOfRect(const RECT* rect) {
  return D3DBOX{static_cast<uint32_t>(rect->left), static_cast<uint32_t>(rect->top), static_cast<uint32_t>(rect->right),
                static_cast<uint32_t>(rect->bottom), 0, 1};
}

// Managed, system-memory and scratch resources can be locked whatever their usage; a default-pool
// one only with D3DUSAGE_DYNAMIC.
bool Lockable(const D3D9LayerResource& resource) {
  return resource.pool != D3DPOOL_DEFAULT || (resource.usage & D3DUSAGE_DYNAMIC) != 0;
}

}  // namespace

D3D9LayerSurface::D3D9LayerSurface(D3D9LayerDevice* owner, D3DFORMAT surfaceFormat, D3DPOOL surfacePool,
                                   uint32_t surfaceUsage, uint32_t width, uint32_t height,
                                   D3DMULTISAMPLE_TYPE samples, uint32_t samplesQuality)
    : D3D9LayerResource("Surface", owner, surfaceFormat, surfacePool, surfaceUsage),
      multisample(samples),
      quality(samplesQuality),
      container(nullptr),
      level_(&own_) {
  // A multisampled surface keeps each sample as a plane of its own, one after the other.
  own_.Allocate(layout, width, height, D3D9LayerSampleCount(samples));
}

// Passes false for counted, because the texture already counts in the pool and its levels are part
// of it. Size and bytes come from the level, so nothing is allocated.
D3D9LayerSurface::D3D9LayerSurface(D3D9LayerDevice* owner, IUnknown* textureContainer, D3D9LayerLevel* level,
                                   D3DFORMAT surfaceFormat, D3DPOOL surfacePool, uint32_t surfaceUsage)
    : D3D9LayerResource("Surface", owner, surfaceFormat, surfacePool, surfaceUsage, false),
      multisample(D3DMULTISAMPLE_NONE),
      quality(0),
      container(textureContainer),
      level_(level) {
  // level_ points into the texture's vector, so the texture has to outlive this surface even if
  // the application releases it first.
  container->AddRef();
}

D3D9LayerSurface::~D3D9LayerSurface() {
  // Last use of the texture: level_ may point to freed memory afterwards.
  if (container != nullptr) container->Release();
}

HRESULT D3D9LayerSurface::GetDevice(IDirect3DDevice9** out) {
  if (out == nullptr) return D3DERR_INVALIDCALL;
  *out = device;
  // The caller gets a reference of its own and has to release it.
  device->AddReference();
  return S_OK;
}

HRESULT D3D9LayerSurface::GetDesc(D3DSURFACE_DESC* desc) {
  // The size comes from the level, so a surface of a smaller mip level reports that level's size
  // and not the texture's.
  if (desc == nullptr) return D3DERR_INVALIDCALL;
  *desc = D3DSURFACE_DESC{format, D3DRTYPE_SURFACE, usage, pool, multisample, quality, level_->width, level_->height};
  return S_OK;
}

HRESULT D3D9LayerSurface::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, uint32_t flags) {
  // A null rectangle cannot be read for the log, so a whole-surface lock has its own line.
  if (rect != nullptr) {
    GetD3D9LayerState().Log("Surface::LockRect", "%s, %d, %d, %d, %d, %u", Label().c_str(), rect->left, rect->top,
                            rect->right, rect->bottom, flags);
  } else {
    GetD3D9LayerState().Log("Surface::LockRect", "%s, whole, %u", Label().c_str(), flags);
  }
  // The lock flag tested here is the level's, so a lock taken through the texture or another
  // surface of the level makes this one fail.
  if (locked == nullptr || level_->locked || !Lockable(*this)) return D3DERR_INVALIDCALL;
  size_t offset = 0;
  const D3DBOX box = rect != nullptr ? BoxOfRect(rect) : D3DBOX{};
  // The box is built in a local first because RectOffset takes an address; null is passed on as
  // null to mean the whole surface.
  if (!RectOffset(*level_, layout, rect != nullptr ? &box : nullptr, &offset)) return D3DERR_INVALIDCALL;
  // Set only after the rectangle has passed, so a refused lock leaves the level unlocked.
  level_->locked = true;
  locked->Pitch = static_cast<int32_t>(level_->pitch);
  // The pointer is at the rectangle's corner, while the pitch remains that of the full row. In a
  // multisampled surface it lies in the first sample plane.
  locked->pBits = level_->bytes.data() + offset;
  return S_OK;
}

HRESULT D3D9LayerSurface::UnlockRect() {
  // Needs no check of which surface took the lock: the flag is the level's, so another view of it
  // may unlock.
  if (!level_->locked) return D3DERR_INVALIDCALL;
  level_->locked = false;
  return S_OK;
}

D3D9LayerTextureStorage::D3D9LayerTextureStorage(const char* kind, D3D9LayerDevice* owner, D3DFORMAT textureFormat,
                                                 D3DPOOL texturePool, uint32_t textureUsage)
    : D3D9LayerResource(kind, owner, textureFormat, texturePool, textureUsage) {}

// Each face gets the full chain, halving with a minimum of 1. For 256 x 64, level 7 is 2 x 1, as
// 64 >> 7 is 0 and becomes 1. The count must not exceed 32, since a 32-bit value cannot be shifted
// by 32 or more.
bool D3D9LayerTextureStorage::Allocate(uint32_t faceCount, uint32_t count, uint32_t width, uint32_t height,
                                       uint32_t depth) {
  faces = faceCount;
  levelCount = count;
  levels.resize(static_cast<size_t>(faces) * count);
  for (uint32_t face = 0; face < faces; ++face) {
    for (uint32_t level = 0; level < count; ++level) {
      const uint32_t w = width >> level > 0 ? width >> level : 1;
      const uint32_t h = height >> level > 0 ? height >> level : 1;
      const uint32_t d = depth >> level > 0 ? depth >> level : 1;
      // Stops at the first level that is too large. Face and level counts are already set by then,
      // so a storage that returned false is not usable.
      if (!levels[face * count + level].Allocate(layout, w, h, d)) return false;
    }
  }
  return true;
}

// Both indices are tested on their own; a level that is too high would otherwise land in the next
// face's entries.
D3D9LayerLevel* D3D9LayerTextureStorage::Find(uint32_t face, uint32_t level) {
  if (face >= faces || level >= levelCount) return nullptr;
  return &levels[face * levelCount + level];
}

HRESULT D3D9LayerTextureStorage::LockLevel(const char* call, uint32_t face, uint32_t level, const D3DBOX* box,
                                           uint32_t flags, void** bits, int32_t* rowPitch, int32_t* slicePitch) {
  GetD3D9LayerState().Log(call, "%s, %u, %u, %u", Label().c_str(), face, level, flags);
  D3D9LayerLevel* found = Find(face, level);
  // A level can be locked once at a time, but different levels and faces can be locked together
  // because each has its own flag.
  if (found == nullptr || bits == nullptr || found->locked || !Lockable(*this)) return D3DERR_INVALIDCALL;
  size_t offset = 0;
  if (!RectOffset(*found, layout, box, &offset)) return D3DERR_INVALIDCALL;
  // Comes after the last possible refusal, so a failed call needs no undoing.
  found->locked = true;
  *bits = found->bytes.data() + offset;
  *rowPitch = static_cast<int32_t>(found->pitch);
  // The 2D and cube callers pass null, as their lock structure has no place for a slice pitch.
  if (slicePitch != nullptr) *slicePitch = static_cast<int32_t>(found->slicePitch);
  return S_OK;
}

HRESULT D3D9LayerTextureStorage::UnlockLevel(const char* call, uint32_t face, uint32_t level) {
  GetD3D9LayerState().Log(call, "%s, %u, %u", Label().c_str(), face, level);
  D3D9LayerLevel* found = Find(face, level);
  // A level that does not exist and one that is not locked give the same error.
  if (found == nullptr || !found->locked) return D3DERR_INVALIDCALL;
  found->locked = false;
  return S_OK;
}

// Null when the texture is null or belongs to another implementation, so one test covers both.
D3D9LayerTextureStorage* AsD3D9LayerTexture(IDirect3DBaseTexture9* texture) {
  return texture != nullptr ? dynamic_cast<D3D9LayerTextureStorage*>(texture) : nullptr;
}

namespace {

// Reads face 0 for cube textures too, since Allocate gives the faces equal sizes.
HRESULT DescribeLevel(D3D9LayerTextureStorage& storage, uint32_t level, D3DSURFACE_DESC* desc) {
  D3D9LayerLevel* found = storage.Find(0, level);
  if (found == nullptr || desc == nullptr) return D3DERR_INVALIDCALL;
  *desc = D3DSURFACE_DESC{storage.format, D3DRTYPE_SURFACE, storage.usage, storage.pool, D3DMULTISAMPLE_NONE, 0,
                          found->width,   found->height};
  return S_OK;
}

// The container is passed separately because the storage class has no IUnknown base of its own.
// The new surface starts with one reference, which becomes the caller's, and takes one on the
// texture.
HRESULT LevelSurface(D3D9LayerTextureStorage& storage, IUnknown* container, uint32_t face, uint32_t level,
                     IDirect3DSurface9** surface) {
  D3D9LayerLevel* found = storage.Find(face, level);
  if (found == nullptr || surface == nullptr) return D3DERR_INVALIDCALL;
  *surface = new D3D9LayerSurface(storage.device, container, found, storage.format, storage.pool, storage.usage);
  return S_OK;
}

// One body for the three texture kinds; the device reference it adds belongs to the caller.
HRESULT GiveDevice(D3D9LayerDevice* device, IDirect3DDevice9** out) {
  if (out == nullptr) return D3DERR_INVALIDCALL;
  *out = device;
  device->AddReference();
  return S_OK;
}

}  // namespace

HRESULT D3D9LayerTexture::GetDevice(IDirect3DDevice9** out) { return GiveDevice(device, out); }
HRESULT D3D9LayerCubeTexture::GetDevice(IDirect3DDevice9** out) { return GiveDevice(device, out); }
HRESULT D3D9LayerVolumeTexture::GetDevice(IDirect3DDevice9** out) { return GiveDevice(device, out); }

HRESULT D3D9LayerTexture::GetLevelDesc(uint32_t level, D3DSURFACE_DESC* desc) {
  return DescribeLevel(*this, level, desc);
}

HRESULT D3D9LayerTexture::GetSurfaceLevel(uint32_t level, IDirect3DSurface9** surface) {
  // The cast selects the interface base, through which the surface will call AddRef and Release on
  // this texture.
  return LevelSurface(*this, static_cast<IDirect3DTexture9*>(this), 0, level, surface);
}

HRESULT D3D9LayerTexture::LockRect(uint32_t level, D3DLOCKED_RECT* locked, const RECT* rect, uint32_t flags) {
  // Has to come before LockLevel, because the call below already forms addresses of the
  // structure's members.
  if (locked == nullptr) return D3DERR_INVALIDCALL;
  // A named local, since LockLevel receives its address; it stays unused when there is no
  // rectangle.
  const D3DBOX box = rect != nullptr ? BoxOfRect(rect) : D3DBOX{};
  return LockLevel("Texture::LockRect", 0, level, rect != nullptr ? &box : nullptr, flags, &locked->pBits,
                   &locked->Pitch, nullptr);
}

HRESULT D3D9LayerTexture::UnlockRect(uint32_t level) { return UnlockLevel("Texture::UnlockRect", 0, level); }

HRESULT D3D9LayerCubeTexture::GetLevelDesc(uint32_t level, D3DSURFACE_DESC* desc) {
  return DescribeLevel(*this, level, desc);
}

HRESULT D3D9LayerCubeTexture::GetCubeMapSurface(D3DCUBEMAP_FACES face, uint32_t level, IDirect3DSurface9** surface) {
  // The face enumerators serve directly as the face index; a value of 6 or more makes Find return
  // null and the call fail.
  return LevelSurface(*this, static_cast<IDirect3DCubeTexture9*>(this), face, level, surface);
}

HRESULT D3D9LayerCubeTexture::LockRect(D3DCUBEMAP_FACES face, uint32_t level, D3DLOCKED_RECT* locked,
                                       const RECT* rect, uint32_t flags) {
  if (locked == nullptr) return D3DERR_INVALIDCALL;
  const D3DBOX box = rect != nullptr ? BoxOfRect(rect) : D3DBOX{};
  // Only this one face is locked; the same level of the other faces can still be locked.
  return LockLevel("CubeTexture::LockRect", face, level, rect != nullptr ? &box : nullptr, flags, &locked->pBits,
                   &locked->Pitch, nullptr);
}

HRESULT D3D9LayerCubeTexture::UnlockRect(D3DCUBEMAP_FACES face, uint32_t level) {
  return UnlockLevel("CubeTexture::UnlockRect", face, level);
}

// Does not use DescribeLevel, because a volume description carries a depth and has no multisample
// fields.
HRESULT D3D9LayerVolumeTexture::GetLevelDesc(uint32_t level, D3DVOLUME_DESC* desc) {
  D3D9LayerLevel* found = Find(0, level);
  if (found == nullptr || desc == nullptr) return D3DERR_INVALIDCALL;
  *desc = D3DVOLUME_DESC{format, D3DRTYPE_VOLUME, usage, pool, found->width, found->height, found->depth};
  return S_OK;
}

HRESULT D3D9LayerVolumeTexture::LockBox(uint32_t level, D3DLOCKED_BOX* locked, const D3DBOX* box, uint32_t flags) {
  if (locked == nullptr) return D3DERR_INVALIDCALL;
  // The one caller that asks for the slice pitch, which an application needs to step from one
  // slice to the next.
  return LockLevel("VolumeTexture::LockBox", 0, level, box, flags, &locked->pBits, &locked->RowPitch,
                   &locked->SlicePitch);
}

HRESULT D3D9LayerVolumeTexture::UnlockBox(uint32_t level) { return UnlockLevel("VolumeTexture::UnlockBox", 0, level); }

// Event and disjoint queries answer with a 32-bit truth value; the remaining types are given 8
// bytes.
uint32_t D3D9LayerQuery::GetDataSize() {
  switch (type_) {
    case D3DQUERYTYPE_EVENT: return 4;
    case D3DQUERYTYPE_TIMESTAMPDISJOINT: return 4;
    default: return 8;
  }
}

HRESULT D3D9LayerQuery::Issue(uint32_t flags) {
  GetD3D9LayerState().Log("Query::Issue", "%s, %u", Label().c_str(), flags);
  // Only the end flag has an effect; an Issue that just begins the query is logged and accepted.
  if ((flags & D3DISSUE_END) != 0) {
    issued_ = true;
    // The configuration is shared by the layer, so it is read under the state's mutex.
    std::lock_guard<std::recursive_mutex> lock(GetD3D9LayerState().mutex);
    // With querySignalPolls at 2, an event query answers S_FALSE to the first two GetData calls
    // and S_OK to the third. Other types are ready at once.
    pollsLeft_ = type_ == D3DQUERYTYPE_EVENT ? GetD3D9LayerState().config.querySignalPolls : 0;
  }
  return S_OK;
}

HRESULT D3D9LayerQuery::GetData(void* data, uint32_t size, uint32_t flags) {
  GetD3D9LayerState().Log("Query::GetData", "%s, %u", Label().c_str(), flags);
  if (!issued_) return S_FALSE;
  // Calls without a data buffer use up polls too, as this comes before the buffer is looked at.
  if (pollsLeft_ > 0) {
    --pollsLeft_;
    return S_FALSE;
  }
  // With no buffer the call only asks whether the result is ready, and by now it is.
  if (data == nullptr || size == 0) return S_OK;
  uint8_t result[8] = {};
  // The answer for the types not named below: an event reads as signalled, and an occlusion query
  // as one visible sample.
  uint64_t value = 1;
  if (type_ == D3DQUERYTYPE_TIMESTAMP) {
    // Read when the result is fetched, not when the query was issued, so fetching twice gives two
    // different times.
    value = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  } else if (type_ == D3DQUERYTYPE_TIMESTAMPFREQ) {
    // One thousand million ticks a second, which matches the timestamps above where steady_clock
    // counts in nanoseconds.
    value = 1000000000ull;
  } else if (type_ == D3DQUERYTYPE_TIMESTAMPDISJOINT) {
    // Zero means the timestamps were not disjoint, so the application may use them.
    value = 0;
  }
  memcpy(result, &value, sizeof(value));
  // Copies the smaller of the caller's size and the result's, so neither buffer is overrun. On a
  // little-endian machine a 4-byte read gets the low half of the value, which is why 1 and 0 also
  // come out right for the 4-byte types.
  memcpy(data, result, size < GetDataSize() ? size : GetDataSize());
  return S_OK;
}
