#pragma once
#include <glib-object.h>

#include <utility>

namespace velquin::host {

// Owns one signal handler and disconnects it when it goes, so that an object which outlives the
// handler's data (a widget kept by its parent, a resource, a dialog) never calls into it again.
// The instance is held weakly: one that is already gone took its handlers with it. Main thread.
class SignalConnection {
  public:
    SignalConnection() = default;
    SignalConnection(gpointer instance, const char* signal, GCallback callback, gpointer data,
                     GConnectFlags flags = GConnectFlags(0));
    ~SignalConnection() { disconnect(); }
    SignalConnection(SignalConnection&& other) noexcept;
    SignalConnection& operator=(SignalConnection&& other) noexcept;
    SignalConnection(const SignalConnection&) = delete;
    SignalConnection& operator=(const SignalConnection&) = delete;

    void disconnect();
    explicit operator bool() const { return handler_ != 0; }

  private:
    GWeakRef instance_{};
    gulong handler_ = 0;
};

}  // namespace velquin::host
