#pragma once
// Owners of Win32 handles: each closes what it holds exactly once, on every path out of a scope,
// so a scanner that returns early never leaks a key, a process or a snapshot. A handle given to a
// call that takes ownership of it is handed over with release().
#include <windows.h>
#include <unknwn.h>

#include <utility>

template <typename Traits>
class UniqueHandle {
 public:
  using Value = typename Traits::Value;

  UniqueHandle() = default;
  explicit UniqueHandle(Value value) : value_(value) {}
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  UniqueHandle(UniqueHandle&& other) noexcept : value_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ~UniqueHandle() { reset(); }

  Value get() const { return value_; }
  explicit operator bool() const { return Traits::valid(value_); }
  // For calls that fill a handle through a pointer; what was held is closed first.
  Value* put() {
    reset();
    return &value_;
  }
  Value release() { return std::exchange(value_, Traits::empty()); }
  void reset(Value value = Traits::empty()) {
    if (Traits::valid(value_)) Traits::close(value_);
    value_ = value;
  }

 private:
  Value value_ = Traits::empty();
};

// Kernel object handles: files, processes, threads, tokens, events, mutexes, toolhelp snapshots.
// Null and INVALID_HANDLE_VALUE both mean "none" (CreateFile and snapshots fail with the latter).
struct KernelHandleTraits {
  using Value = HANDLE;
  static Value empty() { return nullptr; }
  static bool valid(Value value) { return value != nullptr && value != INVALID_HANDLE_VALUE; }
  static void close(Value value) { CloseHandle(value); }
};
using Handle = UniqueHandle<KernelHandleTraits>;

struct FindHandleTraits {
  using Value = HANDLE;
  static Value empty() { return INVALID_HANDLE_VALUE; }
  static bool valid(Value value) { return value != nullptr && value != INVALID_HANDLE_VALUE; }
  static void close(Value value) { FindClose(value); }
};
using FindHandle = UniqueHandle<FindHandleTraits>;

// Registry keys. The predefined roots (HKEY_LOCAL_MACHINE...) are never held by one.
struct KeyHandleTraits {
  using Value = HKEY;
  static Value empty() { return nullptr; }
  static bool valid(Value value) { return value != nullptr; }
  static void close(Value value) { RegCloseKey(value); }
};
using KeyHandle = UniqueHandle<KeyHandleTraits>;

// Service control manager and service handles.
struct ServiceHandleTraits {
  using Value = SC_HANDLE;
  static Value empty() { return nullptr; }
  static bool valid(Value value) { return value != nullptr; }
  static void close(Value value) { CloseServiceHandle(value); }
};
using ServiceHandle = UniqueHandle<ServiceHandleTraits>;

// A COM interface pointer, released once.
template <typename Interface>
struct ComTraits {
  using Value = Interface*;
  static Value empty() { return nullptr; }
  static bool valid(Value value) { return value != nullptr; }
  static void close(Value value) { value->Release(); }
};
template <typename Interface>
using ComPtr = UniqueHandle<ComTraits<Interface>>;
