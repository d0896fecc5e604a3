/*
 * Checks that a guard object ties a GLib signal handler to its own lifetime. Both tests connect
 * one counting handler to a GSimpleAction. The first activates the action while the guard lives,
 * after the guard is moved and after it is gone; the second destroys the action before the guard.
 */
#include "host/glib/signal_connection.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "host/glib/gobject_ref.hpp"

namespace velquin::host {
namespace {

void count(GSimpleAction*, GVariant*, gpointer calls) {
    ++*static_cast<int*>(calls);
}

TEST(SignalConnection, TheHandlerRunsWhileTheGuardLivesAndNeverAfter) {
    const auto action = GObjectRef<GSimpleAction>::adopt(g_simple_action_new("a", nullptr));
    int calls = 0;
    {
        std::vector<SignalConnection> guards;
        guards.emplace_back(action.get(), "activate", G_CALLBACK(count), &calls);
        // Moved with the vector's growth: still one handler, still connected.
        for (int i = 0; i < 8; ++i) guards.emplace_back();
        g_action_activate(G_ACTION(action.get()), nullptr);
        EXPECT_EQ(calls, 1);
        // The move takes the connection out of the vector's element, so the next activation still
        // counts once. The new owner dies at the closing brace, which is why the count stays at 2.
        SignalConnection taken = std::move(guards.front());
        EXPECT_FALSE(guards.front());
        g_action_activate(G_ACTION(action.get()), nullptr);
        EXPECT_EQ(calls, 2);
    }
    g_action_activate(G_ACTION(action.get()), nullptr);
    EXPECT_EQ(calls, 2);
}

TEST(SignalConnection, AnInstanceGoneFirstTookItsHandlerWithIt) {
    auto action = GObjectRef<GSimpleAction>::adopt(g_simple_action_new("a", nullptr));
    int calls = 0;
    SignalConnection guard(action.get(), "activate", G_CALLBACK(count), &calls);
    action.reset();
    guard.disconnect();  // nothing to disconnect, and no warning about a dead instance
    EXPECT_FALSE(guard);
}

}  // namespace
}  // namespace velquin::host
