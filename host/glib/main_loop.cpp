/*
 * Hands work to GLib as a heap copy, which the destroy callback deletes once GLib lets go of it.
 */
#include "host/glib/main_loop.hpp"

#include <glib.h>

namespace velquin::host {

namespace {

gboolean runOnce(gpointer work) {
    (*static_cast<std::function<void()>*>(work))();
    // Without this an idle source would run its work again.
    return G_SOURCE_REMOVE;
}

void drop(gpointer work) {
    delete static_cast<std::function<void()>*>(work);
}

}  // namespace

void postToMain(std::function<void()> work) {
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, runOnce,
                               new std::function<void()>(std::move(work)), drop);
}

void runOnNextTurn(std::function<void()> work) {
    // Default priority, so redraws do not hold it back as they would an ordinary idle source.
    g_idle_add_full(G_PRIORITY_DEFAULT, runOnce, new std::function<void()>(std::move(work)), drop);
}

}  // namespace velquin::host
