#pragma once
#include <glib.h>

#include <memory>
#include <string>

namespace velquin::host {

// Owns memory or a boxed value that GLib (or a library on it) hands over with a free function of
// its own; GObjects are GObjectRef's. Main thread, like what it holds.
template <auto Free>
struct FreeWith {
    template <class T>
    void operator()(T* value) const {
        if (value != nullptr) Free(value);
    }
};
template <class T, auto Free>
using GlibPtr = std::unique_ptr<T, FreeWith<Free>>;

using GText = GlibPtr<char, g_free>;
using GErrorPtr = GlibPtr<GError, g_error_free>;
using GStrvPtr = GlibPtr<char*, g_strfreev>;

// The text of a string GLib hands over, empty for none.
inline std::string takeText(char* text) {
    const GText owned(text);
    return owned ? std::string(owned.get()) : std::string();
}

}  // namespace velquin::host
