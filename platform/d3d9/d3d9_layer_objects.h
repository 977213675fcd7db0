// The layer's objects: reference counts and ids, texture levels and surfaces whose bytes are memory,
// queries, the device and IDirect3D9. Internal to the layer.
#pragma once

#include <atomic>
#include <cstring>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9_api.h"
#include "platform/d3d9/d3d9_layer_state.h"
#include "platform/d3d9/d3d9_shader_tokens.h"

// How a format lays out its bytes: blockSize x blockSize pixels take blockBytes (blockSize 1 for
// plain formats). False for a format the layer does not know.
struct D3D9LayerFormatLayout {
  // Bytes of one block, not of one pixel, when blockSize is above 1: DXT1 stores a 4 x 4 block in
  // 8 bytes, while A8R8G8B8 stores one pixel in 4.
  uint32_t blockBytes;
  // Edge of the square block in pixels. It is a divisor in the pitch and offset arithmetic, so it
  // has to be at least 1 wherever a level is sized or locked.
  uint32_t blockSize;
  bool depth;
  // Zero for colour formats and for depth formats without stencil; D15S1 gives 1, D24X4S4 gives 4
  // and D24S8 gives 8.
  uint32_t stencilBits;
};
// Writes *layout only on success, so a caller that gets false still has whatever the structure
// held before the call.
bool GetD3D9LayerFormatLayout(D3DFORMAT format, D3D9LayerFormatLayout* layout);

// What every object has: its id in the log and its reference count.
class D3D9LayerObject {
 public:
  // Takes the next id from the layer's shared state, builds a label such as "Texture#12" from kind
  // and id, and counts the object as live until its destructor runs.
  explicit D3D9LayerObject(const char* kind);
  // Virtual because objects are deleted through their concrete classes but counted out here. It
  // also makes the type polymorphic, which the dynamic_cast from an interface pointer to this base
  // depends on.
  virtual ~D3D9LayerObject();
  // A copy would share the id and be subtracted from the live count without having been added to
  // it. A surface may also point into itself, which a member-wise copy would break.
  D3D9LayerObject(const D3D9LayerObject&) = delete;
  D3D9LayerObject& operator=(const D3D9LayerObject&) = delete;

  // Returns the count after the increment, as one atomic step, which is the value AddRef has to
  // give back.
  uint32_t AddReference() { return ++references_; }
  // Only lowers the count and returns what is left. Deleting at zero is the job of Release in the
  // macro below, so code that calls this directly has to handle a result of 0 itself.
  uint32_t DropReference() { return --references_; }
  // A snapshot: another thread may change the count before the caller looks at the number.
  uint32_t References() const { return references_; }
  const std::string& Label() const { return label_; }
  int32_t Id() const { return id_; }

 private:
  // Starts at one because the code that creates an object holds its first reference. A create
  // function can therefore hand out the new pointer without calling AddRef, and one Release is
  // enough to delete it.
  std::atomic<uint32_t> references_{1};
  int32_t id_;
  // Built once in the constructor and then returned by reference from Label, so log calls can use
  // its c_str while the object is alive.
  std::string label_;
};

// Joins the two bases of a concrete class: the interface declares AddRef and Release, and
// D3D9LayerObject holds the count. The macro has to be expanded in each concrete class, since the
// overrides need both bases in sight. QueryInterface refuses every GUID and clears the out
// pointer, so a caller is not left with a stale one. Release keeps the remaining count in a local
// because the members are gone once delete has run.
#define ENGINE_D3D9_LAYER_REFERENCE_METHODS                                                \
  HRESULT QueryInterface(const GUID&, void** out) override {                             \
    if (out != nullptr) *out = nullptr;                                                  \
    return E_NOINTERFACE;                                                                \
  }                                                                                      \
  uint32_t AddRef() override { return AddReference(); }                                  \
  uint32_t Release() override {                                                          \
    const uint32_t left = DropReference();                                               \
    if (left == 0) delete this;                                                          \
    return left;                                                                         \
  }

// Text for log lines that works for whatever pointer an application passes: "null" for a null
// pointer, "foreign" for an object the layer did not make, else the object's label.
std::string D3D9LayerLabel(IUnknown* object);
// Crosses from the interface side of an object to its counted base. Gives null for a null pointer
// and for an object of another implementation, so callers have to test the result.
D3D9LayerObject* AsD3D9LayerObject(IUnknown* object);

// The samples a pixel of a surface of the type holds.
inline uint32_t D3D9LayerSampleCount(D3DMULTISAMPLE_TYPE type) {
  // The enumerators from 2 to 16 samples have the sample count as their value, so
  // D3DMULTISAMPLE_4_SAMPLES gives 4. No multisampling (0) and the non-maskable type (1) fall
  // outside the range and give one sample.
  return type >= D3DMULTISAMPLE_2_SAMPLES && type <= D3DMULTISAMPLE_16_SAMPLES ? static_cast<uint32_t>(type) : 1u;
}

// The bytes of one level (one face of a cube level, all slices of a volume level, all sample planes
// of a multisampled surface).
struct D3D9LayerLevel {
  // Depth has two uses: the number of slices in a volume level, or the number of sample planes in
  // a multisampled surface. Other levels keep 1.
  uint32_t width = 0, height = 0, depth = 1;
  // Pitch is the bytes of one row of blocks and slicePitch the bytes of one slice or sample plane.
  // For a 10 x 10 DXT1 level there are 3 x 3 blocks, so pitch is 24 and slicePitch 72.
  uint32_t pitch = 0, slicePitch = 0;
  // Slices lie one after the other without gaps. Locks hand out pointers into this vector, so it
  // must not be resized while one is in use.
  std::vector<uint8_t> bytes;
  // Kept in the level and not in the surface, so a lock through the texture and a lock through a
  // surface of the same level exclude each other.
  bool locked = false;
  // Sets the sizes and pitches and fills the bytes with zeros. On false the dimensions have
  // already been overwritten, so the level must not be used as if it still had its old shape.
  bool Allocate(const D3D9LayerFormatLayout& layout, uint32_t width, uint32_t height, uint32_t depth);
};

class D3D9LayerDevice;

// What surfaces and textures share: the format, pool, usage and the device; counted per pool.
class D3D9LayerResource : public D3D9LayerObject {
 public:
  // counted: the resource counts in its pool (a texture's level surface counts with its texture).
  D3D9LayerResource(const char* kind, D3D9LayerDevice* device, D3DFORMAT format, D3DPOOL pool, uint32_t usage,
                    bool counted = true);
  // Takes the resource out of its pool's count, but only if the constructor put it in.
  ~D3D9LayerResource() override;
  // A plain pointer: neither the constructor nor the destructor here touches the device's
  // reference count. The GetDevice methods add a reference for the pointer they give to the
  // caller.
  D3D9LayerDevice* device;
  D3DFORMAT format;
  // Also the index of the live count in the layer state, so it has to keep its value from
  // construction to destruction or the wrong pool would be lowered.
  D3DPOOL pool;
  // The D3DUSAGE_DYNAMIC bit decides whether a default-pool texture can be locked and whether a
  // buffer accepts discard and no-overwrite locks.
  uint32_t usage;
  // Looked up from the format in the constructor, so it is ready before a derived constructor
  // sizes its bytes. Sizing and lock offsets both read it, which keeps them in agreement.
  D3D9LayerFormatLayout layout{};
  // The device's own back buffer and automatic depth surface, which a reset replaces itself.
  bool implicit = false;

 private:
  // Fixed at construction so that the destructor undoes exactly what was added. It is also false
  // when the pool value lies outside the counter array, whatever the argument said.
  bool counted_;
};

// Comes in two shapes, one with its own memory and one that is a view of a texture level. All
// access goes through level_, so locking and describing need not know which shape it is.
class D3D9LayerSurface final : public IDirect3DSurface9, public D3D9LayerResource {
 public:
  // A surface of its own bytes.
  D3D9LayerSurface(D3D9LayerDevice* device, D3DFORMAT format, D3DPOOL pool, uint32_t usage, uint32_t width,
                   uint32_t height, D3DMULTISAMPLE_TYPE multisample, uint32_t quality);
  // A level of a texture, which it keeps alive.
  D3D9LayerSurface(D3D9LayerDevice* device, IUnknown* container, D3D9LayerLevel* level, D3DFORMAT format,
                   D3DPOOL pool, uint32_t usage);
  // A view gives back the reference it holds on its texture, which may be the last one and delete
  // the texture. A surface with its own bytes has no container to release.
  ~D3D9LayerSurface() override;
  ENGINE_D3D9_LAYER_REFERENCE_METHODS
  HRESULT GetDevice(IDirect3DDevice9** device) override;
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_SURFACE; }
  HRESULT GetDesc(D3DSURFACE_DESC* desc) override;
  HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, uint32_t flags) override;
  HRESULT UnlockRect() override;

  // The live level, not a copy: writing through it changes the texture when the surface is a view.
  // The pointer is good only as long as the surface, or the texture behind it, exists.
  D3D9LayerLevel* Level() { return level_; }
  D3DMULTISAMPLE_TYPE multisample;
  uint32_t quality;
  // Null for a surface with its own bytes. Otherwise the texture, on which the surface holds one
  // reference from constructor to destructor.
  IUnknown* container;

 private:
  // Stays empty in a view, which uses the texture's level instead.
  D3D9LayerLevel own_;
  // Points to own_ or to an element of the texture's levels. It is set once, and stays valid
  // because the object cannot be copied and the container reference keeps the texture alive.
  D3D9LayerLevel* level_;
};

// Texture levels of one of the three kinds; faces is 6 for cube textures, else 1.
class D3D9LayerTextureStorage : public D3D9LayerResource {
 public:
  // Makes storage without levels; until Allocate has succeeded, Find returns null and locks are
  // refused.
  D3D9LayerTextureStorage(const char* kind, D3D9LayerDevice* device, D3DFORMAT format, D3DPOOL pool, uint32_t usage);
  // Takes the size of level 0 and derives the smaller ones by halving. It has to run before
  // surfaces are handed out, as they keep pointers into levels that a resize would leave dangling.
  bool Allocate(uint32_t faces, uint32_t levels, uint32_t width, uint32_t height, uint32_t depth);
  // Null when face or level is out of range; the lock, describe and surface methods turn that into
  // D3DERR_INVALIDCALL.
  D3D9LayerLevel* Find(uint32_t face, uint32_t level);
  // The common body of the three texture kinds' lock methods. The name in call is what appears in
  // the log, and slicePitch may be null for kinds without slices, but rowPitch is written without
  // a test.
  HRESULT LockLevel(const char* call, uint32_t face, uint32_t level, const D3DBOX* box, uint32_t flags, void** bits,
                    int32_t* rowPitch, int32_t* slicePitch);
  // Refuses a level that is not locked, so a second unlock in a row fails.
  HRESULT UnlockLevel(const char* call, uint32_t face, uint32_t level);
  uint32_t faces = 1;
  // Levels per face, not in total: the vector holds faces * levelCount entries.
  uint32_t levelCount = 0;
  // Level l of face f is at f * levelCount + l. With 3 levels per face, level 1 of face 2 is entry
  // 2 * 3 + 1 = 7.
  std::vector<D3D9LayerLevel> levels;  // face-major
};

// A thin adapter: it turns the 2D interface's arguments into face 0 and a one-slice box, and
// leaves checks and bytes to the storage base.
class D3D9LayerTexture final : public IDirect3DTexture9, public D3D9LayerTextureStorage {
 public:
  // Only records format, pool and usage; the creator has to call Allocate before the texture has a
  // level to lock or describe.
  D3D9LayerTexture(D3D9LayerDevice* device, D3DFORMAT format, D3DPOOL pool, uint32_t usage)
      : D3D9LayerTextureStorage("Texture", device, format, pool, usage) {}
  ENGINE_D3D9_LAYER_REFERENCE_METHODS
  HRESULT GetDevice(IDirect3DDevice9** device) override;
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
  uint32_t GetLevelCount() override { return levelCount; }
  HRESULT GetLevelDesc(uint32_t level, D3DSURFACE_DESC* desc) override;
  // Makes a new surface object on each call, so two calls for the same level give different
  // pointers that share the same bytes and lock flag. The caller releases each of them.
  HRESULT GetSurfaceLevel(uint32_t level, IDirect3DSurface9** surface) override;
  HRESULT LockRect(uint32_t level, D3DLOCKED_RECT* locked, const RECT* rect, uint32_t flags) override;
  HRESULT UnlockRect(uint32_t level) override;
};

// Differs from the 2D texture in passing the face on to the storage. The six faces have the same
// level sizes, so the level description takes no face.
class D3D9LayerCubeTexture final : public IDirect3DCubeTexture9, public D3D9LayerTextureStorage {
 public:
  D3D9LayerCubeTexture(D3D9LayerDevice* device, D3DFORMAT format, D3DPOOL pool, uint32_t usage)
      : D3D9LayerTextureStorage("CubeTexture", device, format, pool, usage) {}
  ENGINE_D3D9_LAYER_REFERENCE_METHODS
  HRESULT GetDevice(IDirect3DDevice9** device) override;
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_CUBETEXTURE; }
  uint32_t GetLevelCount() override { return levelCount; }
  HRESULT GetLevelDesc(uint32_t level, D3DSURFACE_DESC* desc) override;
  // The surface returned holds a reference on the whole cube texture, so one remaining face
  // surface keeps the other five faces in memory too.
  HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES face, uint32_t level, IDirect3DSurface9** surface) override;
  HRESULT LockRect(D3DCUBEMAP_FACES face, uint32_t level, D3DLOCKED_RECT* locked, const RECT* rect,
                   uint32_t flags) override;
  HRESULT UnlockRect(D3DCUBEMAP_FACES face, uint32_t level) override;
};

// Its levels halve in depth as well as in width and height. It hands out no surfaces; the bytes
// are reached through LockBox, which also reports the distance between slices.
class D3D9LayerVolumeTexture final : public IDirect3DVolumeTexture9, public D3D9LayerTextureStorage {
 public:
  D3D9LayerVolumeTexture(D3D9LayerDevice* device, D3DFORMAT format, D3DPOOL pool, uint32_t usage)
      : D3D9LayerTextureStorage("VolumeTexture", device, format, pool, usage) {}
  ENGINE_D3D9_LAYER_REFERENCE_METHODS
  HRESULT GetDevice(IDirect3DDevice9** device) override;
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_VOLUMETEXTURE; }
  uint32_t GetLevelCount() override { return levelCount; }
  HRESULT GetLevelDesc(uint32_t level, D3DVOLUME_DESC* desc) override;
  // Takes the box as given, Front and Back included, where the other two kinds build a one-slice
  // box from a RECT. A null box means the whole level.
  HRESULT LockBox(uint32_t level, D3DLOCKED_BOX* locked, const D3DBOX* box, uint32_t flags) override;
  HRESULT UnlockBox(uint32_t level) override;
};

// The texture storage behind any layer texture interface; null for a foreign object.
D3D9LayerTextureStorage* AsD3D9LayerTexture(IDirect3DBaseTexture9* texture);

// A vertex or pixel shader: the checked token stream and the vertex inputs it declares.
template <typename Interface>
class D3D9LayerShader final : public Interface, public D3D9LayerObject {
 public:
  // Copies parsed.words words, so the caller's array is not needed afterwards. The count has to
  // come from parsing this same stream, since it sets how far the copy reads.
  D3D9LayerShader(const char* kind, const uint32_t* tokens, const D3D9ShaderInfo& parsed)
      : D3D9LayerObject(kind), info(parsed), tokens_(tokens, tokens + parsed.words) {}
  ENGINE_D3D9_LAYER_REFERENCE_METHODS
  HRESULT GetFunction(void* data, uint32_t* size) override {
    // The size pointer is needed in both uses: it receives the size in a query and gives the
    // buffer's capacity in a copy.
    if (size == nullptr) return D3DERR_INVALIDCALL;
    // Tokens are 32-bit words, so a stream of 20 tokens is reported as 80 bytes.
    const uint32_t bytes = static_cast<uint32_t>(tokens_.size() * 4);
    // First half of the usual two-call pattern: without a buffer the caller learns the size,
    // allocates, and calls again.
    if (data == nullptr) {
      *size = bytes;
      return S_OK;
    }
    // A buffer that is too small gets nothing, not a cut-off stream. A larger one is accepted;
    // only the stream's bytes are written and *size keeps the caller's value.
    if (*size < bytes) return D3DERR_INVALIDCALL;
    memcpy(data, tokens_.data(), bytes);
    return S_OK;
  }
  D3D9ShaderInfo info;

 private:
  // The stream as it was given at creation; GetFunction returns these words unchanged.
  std::vector<uint32_t> tokens_;
};
using D3D9LayerVertexShader = D3D9LayerShader<IDirect3DVertexShader9>;
using D3D9LayerPixelShader = D3D9LayerShader<IDirect3DPixelShader9>;

// Answers without any rendering behind it: Issue with the end flag arms the query, GetData then
// reports "not ready" for a set number of polls and after that a fixed or clock-based value.
class D3D9LayerQuery final : public IDirect3DQuery9, public D3D9LayerObject {
 public:
  explicit D3D9LayerQuery(D3DQUERYTYPE type) : D3D9LayerObject("Query"), type_(type) {}
  ENGINE_D3D9_LAYER_REFERENCE_METHODS
  D3DQUERYTYPE GetType() override { return type_; }
  // Depends only on the type, so it can be called before the query has been issued.
  uint32_t GetDataSize() override;
  HRESULT Issue(uint32_t flags) override;
  HRESULT GetData(void* data, uint32_t size, uint32_t flags) override;

 private:
  D3DQUERYTYPE type_;
  // Goes true at the first end flag and is not cleared again; until then GetData returns S_FALSE.
  bool issued_ = false;
  // GetData calls that will still answer S_FALSE. Each such call lowers it by one, and a new Issue
  // with the end flag sets it afresh.
  int32_t pollsLeft_ = 0;
};

// An additional swap chain: its own back buffer (a default-pool surface) for another window.
class D3D9LayerSwapChain final : public IDirect3DSwapChain9, public D3D9LayerObject {
 public:
  // Takes over the caller's reference on the back buffer: no AddRef here, but a Release in the
  // destructor. A caller that wants to keep using the surface needs a reference of its own. The
  // pointer must not be null.
  D3D9LayerSwapChain(const D3DPRESENT_PARAMETERS& parameters, D3D9LayerSurface* backBuffer)
      : D3D9LayerObject("SwapChain"), parameters_(parameters), backBuffer_(backBuffer) {}
  ~D3D9LayerSwapChain() override { backBuffer_->Release(); }
  ENGINE_D3D9_LAYER_REFERENCE_METHODS
  HRESULT Present(const RECT* source, const RECT* destination, HWND window, const void* dirtyRegion,
                  uint32_t flags) override;
  HRESULT GetBackBuffer(uint32_t index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface) override;
  HRESULT GetPresentParameters(D3DPRESENT_PARAMETERS* parameters) override;

 private:
  // A copy, so later changes to the caller's structure do not reach the chain.
  D3DPRESENT_PARAMETERS parameters_;
  D3D9LayerSurface* backBuffer_;
};

// Pixel and vertex samplers share one run of slots, so the texture and sampler state tables of the
// device are sized by the sum of both counts.
constexpr uint32_t kD3D9LayerSamplerSlots = kD3DPixelSamplerCount + kD3DVertexSamplerCount;
constexpr uint32_t kD3D9LayerRenderTargets = 4;

// A vertex or index buffer: its bytes, one lock at a time; discard and no-overwrite locks only on
// dynamic buffers.
template <typename Interface>
class D3D9LayerBuffer final : public Interface, public D3D9LayerResource {
 public:
  // The bytes start as zeros, and their number stays the buffer's length for the range check in
  // Lock.
  D3D9LayerBuffer(const char* kind, D3D9LayerDevice* device, D3DFORMAT format, D3DPOOL pool, uint32_t usage,
                  uint32_t length)
      : D3D9LayerResource(kind, device, format, pool, usage), bytes(length) {}
  ENGINE_D3D9_LAYER_REFERENCE_METHODS
  HRESULT Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) override {
    // Logged before the checks, so a refused lock shows up in the log as well.
    GetD3D9LayerState().Log("Lock", "%s, %u, %u, 0x%X", Label().c_str(), offset, size, flags);
    if (data == nullptr) return D3DERR_INVALIDCALL;
    *data = nullptr;
    // From here on *data is null, so a refused lock does not leave the caller with an old pointer.
    const uint32_t length = static_cast<uint32_t>(bytes.size());
    const bool dynamic = (usage & D3DUSAGE_DYNAMIC) != 0;
    // Comparing size with length - offset avoids a sum that could wrap in 32 bits; the offset test
    // before it keeps the subtraction from going below zero. With length 100 and offset 60, a size
    // of 50 is refused since only 40 bytes remain. A size of 0 passes.
    if (locked || offset > length || size > length - offset) return D3DERR_INVALIDCALL;
    // Discard and no-overwrite are accepted only with D3DUSAGE_DYNAMIC. On a dynamic buffer they
    // change nothing here: the same bytes are handed out and discard does not clear them.
    if ((flags & (D3DLOCK_DISCARD | D3DLOCK_NOOVERWRITE)) != 0 && !dynamic) return D3DERR_INVALIDCALL;
    // Set after the last check, so a refused call leaves the buffer free for the next lock.
    locked = true;
    *data = bytes.data() + offset;
    return S_OK;
  }
  HRESULT Unlock() override {
    GetD3D9LayerState().Log("Unlock", "%s", Label().c_str());
    // Unlocking without a lock is an error, which also catches a second Unlock in a row.
    if (!locked) return D3DERR_INVALIDCALL;
    locked = false;
    return S_OK;
  }
  // Lock returns a pointer into this vector, so it must not be resized while the buffer is locked.
  std::vector<uint8_t> bytes;
  bool locked = false;
};
using D3D9LayerVertexBuffer = D3D9LayerBuffer<IDirect3DVertexBuffer9>;
using D3D9LayerIndexBuffer = D3D9LayerBuffer<IDirect3DIndexBuffer9>;

// A vertex declaration: its elements without the end element.
class D3D9LayerVertexDeclaration final : public IDirect3DVertexDeclaration9, public D3D9LayerObject {
 public:
  // Takes the list by value and moves it in, so the declaration has its own elements and a caller
  // that passes a temporary pays for no extra copy.
  explicit D3D9LayerVertexDeclaration(std::vector<D3DVERTEXELEMENT9> list)
      : D3D9LayerObject("VertexDeclaration"), elements(std::move(list)) {}
  ENGINE_D3D9_LAYER_REFERENCE_METHODS
  std::vector<D3DVERTEXELEMENT9> elements;
};

// Holds the whole pipeline state in plain tables: bound objects, render and sampler states, and
// shader constants. It derives from D3D9LayerObject directly and not from the resource class, so
// it counts as a live object but in no pool.
class D3D9LayerDevice final : public IDirect3DDevice9, public D3D9LayerObject {
 public:
  D3D9LayerDevice(uint32_t adapter, D3DDEVTYPE type, uint32_t behaviorFlags);
  ~D3D9LayerDevice() override;
  ENGINE_D3D9_LAYER_REFERENCE_METHODS
  // Makes the back buffer and the automatic depth surface of the parameters; false when they cannot be had.
  HRESULT CreateImplicitSurfaces(const D3DPRESENT_PARAMETERS& parameters);

  HRESULT TestCooperativeLevel() override;
  HRESULT GetDeviceCaps(D3DCAPS9* caps) override;
  HRESULT Reset(D3DPRESENT_PARAMETERS* parameters) override;
  HRESULT Present(const RECT* source, const RECT* destination, HWND window, const void* dirtyRegion) override;
  HRESULT GetBackBuffer(uint32_t swapChain, uint32_t index, D3DBACKBUFFER_TYPE type,
                        IDirect3DSurface9** surface) override;
  HRESULT CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, D3DFORMAT format,
                        D3DPOOL pool, IDirect3DTexture9** texture, void* sharedHandle) override;
  HRESULT CreateVolumeTexture(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels, uint32_t usage,
                              D3DFORMAT format, D3DPOOL pool, IDirect3DVolumeTexture9** texture,
                              void* sharedHandle) override;
  HRESULT CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, D3DFORMAT format, D3DPOOL pool,
                            IDirect3DCubeTexture9** texture, void* sharedHandle) override;
  HRESULT CreateRenderTarget(uint32_t width, uint32_t height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multisample,
                             uint32_t quality, int32_t lockable, IDirect3DSurface9** surface,
                             void* sharedHandle) override;
  HRESULT CreateDepthStencilSurface(uint32_t width, uint32_t height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multisample,
                                    uint32_t quality, int32_t discard, IDirect3DSurface9** surface,
                                    void* sharedHandle) override;
  HRESULT StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* destination,
                      const RECT* destinationRect, D3DTEXTUREFILTERTYPE filter) override;
  HRESULT SetRenderTarget(uint32_t index, IDirect3DSurface9* surface) override;
  HRESULT GetRenderTarget(uint32_t index, IDirect3DSurface9** surface) override;
  HRESULT SetDepthStencilSurface(IDirect3DSurface9* surface) override;
  HRESULT GetDepthStencilSurface(IDirect3DSurface9** surface) override;
  HRESULT BeginScene() override;
  HRESULT EndScene() override;
  HRESULT Clear(uint32_t count, const D3DRECT* rects, uint32_t flags, D3DCOLOR color, float z,
                uint32_t stencil) override;
  HRESULT SetViewport(const D3DVIEWPORT9* viewport) override;
  HRESULT GetViewport(D3DVIEWPORT9* viewport) override;
  HRESULT SetRenderState(D3DRENDERSTATETYPE state, uint32_t value) override;
  HRESULT GetRenderState(D3DRENDERSTATETYPE state, uint32_t* value) override;
  HRESULT SetTexture(uint32_t sampler, IDirect3DBaseTexture9* texture) override;
  HRESULT GetTexture(uint32_t sampler, IDirect3DBaseTexture9** texture) override;
  HRESULT SetSamplerState(uint32_t sampler, D3DSAMPLERSTATETYPE type, uint32_t value) override;
  HRESULT GetSamplerState(uint32_t sampler, D3DSAMPLERSTATETYPE type, uint32_t* value) override;
  HRESULT SetScissorRect(const RECT* rect) override;
  HRESULT GetScissorRect(RECT* rect) override;
  HRESULT CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, D3DPOOL pool,
                             IDirect3DVertexBuffer9** buffer, void* sharedHandle) override;
  HRESULT CreateIndexBuffer(uint32_t length, uint32_t usage, D3DFORMAT format, D3DPOOL pool,
                            IDirect3DIndexBuffer9** buffer, void* sharedHandle) override;
  HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                  IDirect3DVertexDeclaration9** declaration) override;
  HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) override;
  HRESULT SetStreamSource(uint32_t stream, IDirect3DVertexBuffer9* buffer, uint32_t offset, uint32_t stride) override;
  HRESULT SetIndices(IDirect3DIndexBuffer9* buffer) override;
  HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, uint32_t startVertex, uint32_t primitiveCount) override;
  HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, int32_t baseVertex, uint32_t minVertexIndex,
                               uint32_t vertexCount, uint32_t startIndex, uint32_t primitiveCount) override;
  HRESULT CreateVertexShader(const uint32_t* function, IDirect3DVertexShader9** shader) override;
  HRESULT CreatePixelShader(const uint32_t* function, IDirect3DPixelShader9** shader) override;
  HRESULT SetVertexShader(IDirect3DVertexShader9* shader) override;
  HRESULT SetPixelShader(IDirect3DPixelShader9* shader) override;
  HRESULT SetVertexShaderConstantF(uint32_t first, const float* data, uint32_t count) override;
  HRESULT GetVertexShaderConstantF(uint32_t first, float* data, uint32_t count) override;
  HRESULT SetVertexShaderConstantI(uint32_t first, const int32_t* data, uint32_t count) override;
  HRESULT SetVertexShaderConstantB(uint32_t first, const int32_t* data, uint32_t count) override;
  HRESULT SetPixelShaderConstantF(uint32_t first, const float* data, uint32_t count) override;
  HRESULT GetPixelShaderConstantF(uint32_t first, float* data, uint32_t count) override;
  HRESULT SetPixelShaderConstantI(uint32_t first, const int32_t* data, uint32_t count) override;
  HRESULT SetPixelShaderConstantB(uint32_t first, const int32_t* data, uint32_t count) override;
  HRESULT CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** query) override;
  HRESULT CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* parameters, IDirect3DSwapChain9** swapChain) override;
  HRESULT CreateOffscreenPlainSurface(uint32_t width, uint32_t height, D3DFORMAT format, D3DPOOL pool,
                                      IDirect3DSurface9** surface, void* sharedHandle) override;
  HRESULT GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* destination) override;
  HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, uint32_t primitiveCount, const void* vertices,
                          uint32_t stride) override;

  // The stored value of a render state; false for a state the device does not know.
  bool StoredRenderState(uint32_t state, uint32_t* value) const;

  uint32_t adapter;
  D3DDEVTYPE type;
  uint32_t behaviorFlags;
  // Atomic because the case it serves is two threads being in the device at the same time.
  std::atomic<int32_t> inside{0};

 private:
  // Counts a second thread entering a device made without D3DCREATE_MULTITHREADED.
  class EntryGuard {
   public:
    // Entry and exit are tied to the guard's lifetime, so a method with many early returns leaves
    // correctly on each of them.
    explicit EntryGuard(D3D9LayerDevice* device);
    ~EntryGuard();
    // A copy would run the destructor a second time for a single entry.
    EntryGuard(const EntryGuard&) = delete;
    EntryGuard& operator=(const EntryGuard&) = delete;

   private:
    D3D9LayerDevice* device_;
  };
  void ReleaseBindings();
  void ResetStates();
  // stage 0 vertex, 1 pixel; boolean: one word a register, else four.
  HRESULT StoreIntegerConstants(const char* call, int32_t stage, bool boolean, uint32_t first, const int32_t* data,
                                uint32_t count);
  HRESULT CheckTextureShape(const char* call, uint32_t width, uint32_t height, uint32_t depth, uint32_t* levels,
                            uint32_t usage, D3DFORMAT format, D3DPOOL pool, D3DRESOURCETYPE type);
  // Takes the slot by reference so one function can fill the IUnknown* members below, whatever
  // kind of object they hold.
  void Bind(IUnknown*& slot, IUnknown* object);
  // The checks the two buffer kinds share; D3D_OK when a buffer of the arguments may be made.
  HRESULT CheckBuffer(uint32_t length, uint32_t usage, D3DPOOL pool);
  // Why a draw reading vertices [first, end) is refused; null when it may go ahead.
  const char* CheckDrawState(uint64_t firstVertex, uint64_t endVertex);
  HRESULT CountDraw(const char* refusal);
  HRESULT CreatePlainSurface(const char* call, uint32_t width, uint32_t height, D3DFORMAT format,
                             D3DMULTISAMPLE_TYPE multisample, uint32_t quality, bool depth, IDirect3DSurface9** surface);

  D3D9LayerSurface* backBuffer_ = nullptr;
  D3D9LayerSurface* autoDepth_ = nullptr;
  // Kept as IUnknown*, like the other binding slots, because Bind takes a reference to exactly
  // that pointer type. Code that needs the concrete surface has to cast it back.
  IUnknown* renderTargets_[kD3D9LayerRenderTargets] = {};
  IUnknown* depthStencil_ = nullptr;
  IUnknown* textures_[kD3D9LayerSamplerSlots] = {};
  // First index is the sampler slot, the same one as in textures_, and the second the sampler
  // state type, which has to be below kD3DSamplerStateLimit.
  uint32_t samplerStates_[kD3D9LayerSamplerSlots][kD3DSamplerStateLimit] = {};
  uint32_t renderStates_[kD3DRenderStateLimit] = {};
  D3DVIEWPORT9 viewport_{};
  RECT scissor_{};
  // Float registers of four components each, c0 to c255, the number a shader model 3 vertex shader
  // can address.
  float vertexConstants_[256][4] = {};
  // Pixel shaders of model 3 have fewer float registers, c0 to c223, so range checks need a limit
  // for each stage.
  float pixelConstants_[224][4] = {};
  // Indexed by stage (0 vertex, 1 pixel), then register, then component.
  int32_t integerConstants_[2][16][4] = {};
  // The same stage index as the integer registers, but one word a register, which is why storing
  // them needs to know which of the two kinds it handles.
  int32_t booleanConstants_[2][16] = {};
  IUnknown* vertexShader_ = nullptr;
  IUnknown* declaration_ = nullptr;
  IUnknown* indices_ = nullptr;
  // Shared length of the three stream arrays, so a stream number has to be below 16 before it
  // indexes one of them.
  static constexpr uint32_t kStreams = 16;
  IUnknown* streams_[kStreams] = {};
  // Parallel to streams_: entry i belongs to the buffer bound at stream i, so the three have to be
  // changed together.
  uint32_t streamOffsets_[kStreams] = {};
  uint32_t streamStrides_[kStreams] = {};
  IUnknown* pixelShader_ = nullptr;
  bool inScene_ = false;
  HWND window_ = 0;
};

// Needs no device: its questions name the adapter as an argument, and the class has no fields of
// its own beyond the counted base.
class D3D9LayerDirect3D final : public IDirect3D9, public D3D9LayerObject {
 public:
  D3D9LayerDirect3D() : D3D9LayerObject("Direct3D9") {}
  ENGINE_D3D9_LAYER_REFERENCE_METHODS
  uint32_t GetAdapterCount() override;
  HRESULT GetAdapterIdentifier(uint32_t adapter, uint32_t flags, D3DADAPTER_IDENTIFIER9* identifier) override;
  uint32_t GetAdapterModeCount(uint32_t adapter, D3DFORMAT format) override;
  HRESULT EnumAdapterModes(uint32_t adapter, D3DFORMAT format, uint32_t mode, D3DDISPLAYMODE* out) override;
  HRESULT GetAdapterDisplayMode(uint32_t adapter, D3DDISPLAYMODE* mode) override;
  HRESULT CheckDeviceType(uint32_t adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, D3DFORMAT backBufferFormat,
                          int32_t windowed) override;
  HRESULT CheckDeviceFormat(uint32_t adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, uint32_t usage,
                            D3DRESOURCETYPE resourceType, D3DFORMAT format) override;
  HRESULT CheckDeviceMultiSampleType(uint32_t adapter, D3DDEVTYPE type, D3DFORMAT format, int32_t windowed,
                                     D3DMULTISAMPLE_TYPE multisample, uint32_t* qualityLevels) override;
  HRESULT CheckDepthStencilMatch(uint32_t adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                 D3DFORMAT renderTargetFormat, D3DFORMAT depthFormat) override;
  HRESULT GetDeviceCaps(uint32_t adapter, D3DDEVTYPE type, D3DCAPS9* caps) override;
  HMONITOR GetAdapterMonitor(uint32_t adapter) override;
  HRESULT CreateDevice(uint32_t adapter, D3DDEVTYPE type, HWND focusWindow, uint32_t behaviorFlags,
                       D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice9** device) override;
};

// The capability record the layer answers for an adapter.
D3DCAPS9 GetD3D9LayerCaps(uint32_t adapter, D3DDEVTYPE type);
// Whether the multisample type is accepted for the format.
bool D3D9LayerMultisampleSupported(D3DFORMAT format, D3DMULTISAMPLE_TYPE multisample);
