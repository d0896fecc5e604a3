#pragma once
#include <glib-object.h>

#include <utility>

namespace velquin::host {

// Owns one reference to a GObject and drops it when it goes; a copy owns a reference of its own
// (callbacks kept in std::function must be copyable). Main thread, like the objects it holds.
template <class T>
class GObjectRef {
  public:
    GObjectRef() = default;
    // Takes over the caller's reference: the one a constructor function returns, or a floating
    // one (a new widget), which it sinks.
    static GObjectRef adopt(T* object) {
        if (object != nullptr && g_object_is_floating(object)) g_object_ref_sink(object);
        return GObjectRef(object);
    }
    // Adds a reference of its own to an object the caller only borrows.
    static GObjectRef ref(T* object) {
        if (object != nullptr) g_object_ref(object);
        return GObjectRef(object);
    }

    ~GObjectRef() { reset(); }
    GObjectRef(GObjectRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    GObjectRef& operator=(GObjectRef&& other) noexcept {
        if (this != &other) {
            reset();
            object_ = std::exchange(other.object_, nullptr);
        }
        return *this;
    }
    GObjectRef(const GObjectRef& other) : object_(other.object_) {
        if (object_ != nullptr) g_object_ref(object_);
    }
    GObjectRef& operator=(const GObjectRef& other) {
        if (this != &other) *this = ref(other.object_);
        return *this;
    }

    T* get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }
    // Hands the reference to the caller (a function that takes ownership).
    T* release() { return std::exchange(object_, nullptr); }
    void reset() {
        if (T* object = std::exchange(object_, nullptr)) g_object_unref(object);
    }

  private:
    explicit GObjectRef(T* object) : object_(object) {}
    T* object_ = nullptr;
};

}  // namespace velquin::host
