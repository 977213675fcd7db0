// Reference counting and interface queries of the layer's own objects (the DXGI ones and the debug
// interface), and the private-data methods the DXGI objects answer "not implemented".
#pragma once

#include <atomic>
#include <cstring>
#include <initializer_list>

#include "platform/d3d12/d3d12_api.h"

inline bool D3D12LayerAnswers(const GUID& id, std::initializer_list<GUID> ids) {
  for (const GUID& known : ids) {
    if (memcmp(&known, &id, sizeof(GUID)) == 0) return true;
  }
  return false;
}

// Base is the most derived interface; Answers names the ids the object is queried for.
template <typename Base>
class D3D12LayerComObject : public Base {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
    if (out == nullptr) return E_INVALIDARG;
    *out = nullptr;
    if (!Answers(id)) return E_NOINTERFACE;
    this->AddRef();
    *out = static_cast<Base*>(this);
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  D3D12LayerComObject() = default;
  virtual ~D3D12LayerComObject() = default;
  virtual bool Answers(const GUID& id) const = 0;

 private:
  std::atomic<ULONG> references_{1};
};

template <typename Base>
class D3D12LayerDxgiObject : public D3D12LayerComObject<Base> {
 public:
  HRESULT STDMETHODCALLTYPE SetPrivateData(const GUID&, UINT, const void*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetPrivateDataInterface(const GUID&, const IUnknown*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetPrivateData(const GUID&, UINT*, void*) override { return E_NOTIMPL; }
};
