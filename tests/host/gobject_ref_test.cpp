#include "host/glib/gobject_ref.hpp"

#include <gtest/gtest.h>

#include <utility>

namespace velquin::host {
namespace {

// The reference count of a live object (its finalisation shows through a weak pointer).
guint refs(GObject* object) {
    return object->ref_count;
}

TEST(GObjectRef, OwnsExactlyTheReferencesItTakes) {
    // adopt: the constructor's reference, dropped with the handle.
    GObject* plain = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
    gpointer watch = plain;
    g_object_add_weak_pointer(plain, &watch);
    {
        auto owned = GObjectRef<GObject>::adopt(plain);
        EXPECT_EQ(refs(plain), 1u);
        // ref and copies add their own; moves and release hand one on.
        {
            auto borrowed = GObjectRef<GObject>::ref(plain);
            const GObjectRef<GObject> copy = borrowed;
            EXPECT_EQ(refs(plain), 3u);
            GObjectRef<GObject> moved = std::move(borrowed);
            EXPECT_FALSE(borrowed);
            EXPECT_EQ(refs(plain), 3u);
            GObject* released = moved.release();
            EXPECT_FALSE(moved);
            EXPECT_EQ(refs(plain), 3u);
            g_object_unref(released);
        }
        EXPECT_EQ(refs(plain), 1u);
        GObjectRef<GObject> assigned;
        assigned = owned;
        EXPECT_EQ(refs(plain), 2u);
    }
    EXPECT_EQ(watch, nullptr);

    // A floating object (a new widget) is sunk: the handle owns it alone.
    GObject* floating = G_OBJECT(g_object_new(G_TYPE_INITIALLY_UNOWNED, nullptr));
    gpointer floatingWatch = floating;
    g_object_add_weak_pointer(floating, &floatingWatch);
    {
        auto sunk = GObjectRef<GObject>::adopt(floating);
        EXPECT_FALSE(g_object_is_floating(floating));
        EXPECT_EQ(refs(floating), 1u);
    }
    EXPECT_EQ(floatingWatch, nullptr);

    EXPECT_FALSE(GObjectRef<GObject>::adopt(nullptr));
    EXPECT_FALSE(GObjectRef<GObject>::ref(nullptr));
}

}  // namespace
}  // namespace velquin::host
