// What the COM-style interfaces of the Direct3D layers share: result codes, 128-bit interface ids
// and the reference-counted base interface.
#pragma once

#include <cstdint>

using HRESULT = int32_t;
// The constants rely on the conversion to int32_t: codes from 0x80000000 up become negative, which
// is the one thing Succeeded tests.
constexpr HRESULT S_OK = 0;
// Succeeded(S_FALSE) is true because 1 >= 0, so a caller that must tell "not yet" from "done"
// compares with S_OK itself.
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
inline bool Succeeded(HRESULT result) { return result >= 0; }

struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
inline bool operator==(const GUID& a, const GUID& b) {
  for (int i = 0; i < 8; ++i) {
    if (a.Data4[i] != b.Data4[i]) return false;
  }
  return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3;
}

class IUnknown {
 public:
  virtual HRESULT QueryInterface(const GUID& id, void** out) = 0;
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

 protected:
  // Protected and non-virtual, so no one can delete an object through an interface pointer; its
  // life is governed by Release.
  ~IUnknown() = default;
};
