#pragma once
// COM for the span of one use on the calling thread: initialised on entry and given back on exit
// only when this scope was the one that initialised it.
#include <objbase.h>

struct ComScope {
  bool owned = false;   // this scope holds one initialisation count of the thread
  bool usable = false;  // COM can be used on the thread (also when another model was set first)

  explicit ComScope(DWORD model) {
    HRESULT result = CoInitializeEx(nullptr, model);
    owned = SUCCEEDED(result);
    usable = owned || result == RPC_E_CHANGED_MODE;
  }
  ~ComScope() {
    if (owned) CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;
};
