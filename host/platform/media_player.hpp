#pragma once
#include <gio/gio.h>

#include <functional>
#include <string>
#include <string_view>

#include "core/channels.hpp"
#include "core/host_protocol.hpp"
#include "host/glib/gobject_ref.hpp"

namespace velquin::host {

// The library's "media_player" channel on the desktop: one MPRIS 2.2 player on the session bus
// (org.mpris.MediaPlayer2 and .Player at /org/mpris/MediaPlayer2), there while the portal's page
// has a media session and gone with it. It is named after the application, not after the web
// engine: the bus name comes from the application id, Identity is the client's name and
// DesktopEntry its desktop file, so the shell shows the client's icon. The page's artwork is
// written under the user's cache directory, which the shell can read (it cannot read the
// page's loopback address). Presses (media keys, the top bar, playerctl) go to `control`;
// Raise to `raise`. Without a session bus nothing is shown. Main thread; the application must
// outlive this object.
class MediaPlayer {
  public:
    // `artworkFolder`: where the page's image is written; by default
    // $XDG_CACHE_HOME/<application id>/media-artwork.
    MediaPlayer(GApplication* application, std::string identity,
                std::function<void(protocol::MediaControl)> control, std::function<void()> raise,
                std::string artworkFolder = {});
    ~MediaPlayer();
    MediaPlayer(const MediaPlayer&) = delete;
    MediaPlayer& operator=(const MediaPlayer&) = delete;

    void registerChannel(ChannelEndpoint& endpoint);
    void show(protocol::MediaSessionState state);

    // "org.mpris.MediaPlayer2." and the application id as one element of a bus name (a dot
    // would make its first part the player's name for the desktop's tools).
    static std::string busNameFor(std::string_view appId);

  private:
    static void onMethodCall(GDBusConnection*, const char* sender, const char* path, const char* interface,
                             const char* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                             gpointer self);
    static GVariant* onGetProperty(GDBusConnection*, const char* sender, const char* path,
                                   const char* interface, const char* property, GError** error,
                                   gpointer self);
    static gboolean onSetProperty(GDBusConnection*, const char* sender, const char* path,
                                  const char* interface, const char* property, GVariant* value,
                                  GError** error, gpointer self);
    void appear();
    void disappear();
    void press(const char* action, double time = 0, double offset = 0);
    bool handles(std::string_view action) const;
    double position() const;  // seconds, now
    GVariant* property(std::string_view interface, std::string_view name) const;
    GVariant* metadata() const;
    void announce(bool seeked);
    void keepArtwork(const std::string& dataUrl);

    GApplication* application_;
    std::string identity_;
    std::string appId_;
    std::function<void(protocol::MediaControl)> control_;
    std::function<void()> raise_;
    std::string artworkFolder_;
    protocol::MediaSessionState state_;
    gint64 stateAt_ = 0;   // monotonic µs when state_.position was true
    std::string artwork_;  // the page's image as a file: URL, or empty
    std::string artworkFile_;
    std::string artworkSource_;  // the data: URL it was written from
    unsigned track_ = 0;         // counts the titles shown, for the track's object path
    GObjectRef<GDBusConnection> connection_;
    unsigned objects_[2] = {0, 0};
    unsigned nameOwner_ = 0;
    bool triedInstanceName_ = false;
};

}  // namespace velquin::host
