/*
 * Pairs a handler id with a weak reference to its instance; id zero marks an empty connection.
 * Moves set up the weak reference anew, because GLib tracks it by address and it cannot be copied
 * bytewise.
 */
#include "host/glib/signal_connection.hpp"

namespace velquin::host {

SignalConnection::SignalConnection(gpointer instance, const char* signal, GCallback callback, gpointer data,
                                   GConnectFlags flags) {
    g_weak_ref_init(&instance_, instance);
    handler_ = g_signal_connect_data(instance, signal, callback, data, nullptr, flags);
}

SignalConnection::SignalConnection(SignalConnection&& other) noexcept
    : handler_(std::exchange(other.handler_, 0)) {
    // Yields a strong reference, or null if the instance is gone, so it stays alive until the
    // final unref.
    gpointer instance = g_weak_ref_get(&other.instance_);
    g_weak_ref_init(&instance_, instance);
    g_weak_ref_set(&other.instance_, nullptr);
    if (instance != nullptr) g_object_unref(instance);
}

SignalConnection& SignalConnection::operator=(SignalConnection&& other) noexcept {
    if (this != &other) {
        // Drops the handler held so far, whose id the next line overwrites.
        disconnect();
        handler_ = std::exchange(other.handler_, 0);
        gpointer instance = g_weak_ref_get(&other.instance_);
        g_weak_ref_set(&instance_, instance);
        g_weak_ref_set(&other.instance_, nullptr);
        if (instance != nullptr) g_object_unref(instance);
    }
    return *this;
}

void SignalConnection::disconnect() {
    if (handler_ == 0) return;
    if (gpointer instance = g_weak_ref_get(&instance_)) {
        g_signal_handler_disconnect(instance, handler_);
        g_object_unref(instance);
    }
    // Makes a second call, such as the destructor's, do nothing.
    handler_ = 0;
    g_weak_ref_set(&instance_, nullptr);
}

}  // namespace velquin::host
