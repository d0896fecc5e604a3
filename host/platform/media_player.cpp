/*
 * Publishes a media session as an MPRIS player on the session's D-Bus connection and turns the
 * desktop's calls into MediaControl messages. show takes each new state: an active one makes
 * appear export the objects and claim the bus name, or goes out through announce if that is
 * already done, and an inactive one withdraws the player through disappear. property, metadata and
 * position answer from state_ and stateAt_, so the position between two updates is computed. A
 * button press leaves state_ alone; what the desktop sees changes with the next show.
 */
#include "host/platform/media_player.hpp"

#include <glib/gstdio.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "host/glib/glib_ptr.hpp"

namespace velquin::host {

namespace {

constexpr const char* objectPath = "/org/mpris/MediaPlayer2";
constexpr const char* rootInterface = "org.mpris.MediaPlayer2";
constexpr const char* playerInterface = "org.mpris.MediaPlayer2.Player";

// The interfaces as MPRIS 2.2 defines them (TrackList and Playlists are optional and left out).
constexpr const char* introspection = R"XML(<node>
  <interface name="org.mpris.MediaPlayer2">
    <method name="Raise"/><method name="Quit"/>
    <property name="CanQuit" type="b" access="read"/>
    <property name="CanRaise" type="b" access="read"/>
    <property name="HasTrackList" type="b" access="read"/>
    <property name="Identity" type="s" access="read"/>
    <property name="DesktopEntry" type="s" access="read"/>
    <property name="SupportedUriSchemes" type="as" access="read"/>
    <property name="SupportedMimeTypes" type="as" access="read"/>
  </interface>
  <interface name="org.mpris.MediaPlayer2.Player">
    <method name="Next"/><method name="Previous"/><method name="Pause"/><method name="PlayPause"/>
    <method name="Stop"/><method name="Play"/>
    <method name="Seek"><arg direction="in" type="x" name="Offset"/></method>
    <method name="SetPosition"><arg direction="in" type="o" name="TrackId"/><arg direction="in" type="x" name="Position"/></method>
    <method name="OpenUri"><arg direction="in" type="s" name="Uri"/></method>
    <signal name="Seeked"><arg name="Position" type="x"/></signal>
    <property name="PlaybackStatus" type="s" access="read"/>
    <property name="Rate" type="d" access="readwrite"/>
    <property name="Metadata" type="a{sv}" access="read"/>
    <property name="Volume" type="d" access="readwrite"/>
    <property name="Position" type="x" access="read"/>
    <property name="MinimumRate" type="d" access="read"/>
    <property name="MaximumRate" type="d" access="read"/>
    <property name="CanGoNext" type="b" access="read"/>
    <property name="CanGoPrevious" type="b" access="read"/>
    <property name="CanPlay" type="b" access="read"/>
    <property name="CanPause" type="b" access="read"/>
    <property name="CanSeek" type="b" access="read"/>
    <property name="CanControl" type="b" access="read"/>
  </interface>
</node>)XML";

// What announce sends after each update. Position is left out because MPRIS has clients work it
// out themselves and signals jumps with Seeked; the other properties left out are constant here.
constexpr const char* changedPlayerProperties[] = {"PlaybackStatus", "Metadata", "Rate",     "CanGoNext",
                                                   "CanGoPrevious",  "CanPlay",  "CanPause", "CanSeek"};

// Null if the XML does not parse, which appear checks for. The interfaces keep the order of the
// text: index 0 is the root interface, index 1 the Player.
GDBusNodeInfo* interfaces() {
    // Parsed once and kept: the text is ours and fixed.
    static GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(introspection, nullptr);
    return info;
}

// Only letters, digits and the underscore: what one element of a bus name or object path takes.
std::string element(std::string_view text) {
    std::string out;
    // Works byte by byte, so "org.example.App" becomes "org_example_App" and a two-byte UTF-8
    // letter becomes two underscores.
    for (char c : text) out += g_ascii_isalnum(c) || c == '_' ? c : '_';
    // An element of a bus name may be neither empty nor start with a digit: "7up" becomes "_7up".
    if (out.empty() || g_ascii_isdigit(out.front())) out.insert(out.begin(), '_');
    return out;
}

// The current track's object path: under the application's own name, as MPRIS asks.
std::string trackPath(std::string_view appId, unsigned track) {
    // With "org.example.App" and track 3 this gives "/org_example_App/track/3".
    return "/" + element(appId) + "/track/" + std::to_string(track);
}

// The desktop reads image files; these are the types it draws everywhere.
const char* extensionOf(std::string_view type) {
    // The match is exact; for any other type the null result makes keepArtwork leave the session
    // without an image.
    if (type == "image/png") return "png";
    if (type == "image/jpeg") return "jpg";
    if (type == "image/webp") return "webp";
    if (type == "image/gif") return "gif";
    return nullptr;
}

// GVariant and D-Bus accept only valid UTF-8, so bad bytes are replaced first. The result is a
// floating reference, which the container or the D-Bus call that receives it takes over.
GVariant* text(const std::string& value) {
    GText valid(g_utf8_make_valid(value.c_str(), static_cast<gssize>(value.size())));
    return g_variant_new_string(valid.get());
}

}  // namespace

// Nothing goes on the bus yet. The default artwork folder is built from appId_, so appId_ must
// stay declared before artworkFolder_; an application without an id gets an empty string.
MediaPlayer::MediaPlayer(GApplication* application, std::string identity,
                         std::function<void(protocol::MediaControl)> control, std::function<void()> raise,
                         std::string artworkFolder)
    : application_(application),
      identity_(std::move(identity)),
      appId_(g_application_get_application_id(application) ? g_application_get_application_id(application)
                                                           : ""),
      control_(std::move(control)),
      raise_(std::move(raise)),
      artworkFolder_(artworkFolder.empty()
                         ? std::string(g_get_user_cache_dir()) + "/" + appId_ + "/media-artwork"
                         : std::move(artworkFolder)) {}

MediaPlayer::~MediaPlayer() {
    // The bus callbacks hold a plain pointer to this object, so the name and the objects must be
    // withdrawn before the members go.
    disappear();
    keepArtwork({});
}

std::string MediaPlayer::busNameFor(std::string_view appId) {
    // "org.example.App" gives "org.mpris.MediaPlayer2.org_example_App": the dots are replaced so
    // that the application fills a single element.
    return "org.mpris.MediaPlayer2." + element(appId);
}

void MediaPlayer::registerChannel(ChannelEndpoint& endpoint) {
    wire::MessageTable<protocol::MediaPlayerChannel> table;
    // The request is answered once show returns, whether or not the player could reach the bus.
    // The handler captures this, so the endpoint must not deliver to it after the player is gone.
    table.on<protocol::ShowMediaSession>([this](protocol::ShowMediaSession shown, auto done) {
        show(std::move(shown.state));
        done();
    });
    std::move(table).serve(endpoint);
}

void MediaPlayer::show(protocol::MediaSessionState state) {
    // Where the old state would stand by now; it must be read before state_ and stateAt_ are
    // replaced.
    const double expected = position();
    // The artist is not compared, so a change of artist alone keeps the track id.
    const bool newTrack = state.title != state_.title || state.album != state_.album;
    state_ = std::move(state);
    // The moment to which the reported position belongs; position counts on from here.
    stateAt_ = g_get_monotonic_time();
    if (!state_.active) {
        disappear();
        keepArtwork({});
        return;
    }
    // The new id has to be in place before metadata is sent, and it makes a late SetPosition for
    // the previous track fail its comparison.
    if (newTrack) ++track_;
    keepArtwork(state_.artwork);
    state_.artwork.clear();  // kept as the file; the text is not needed again
    // Not on the bus, either because this is the first active state or because an earlier attempt
    // failed. Clients read the new objects' properties from state_, so no change needs announcing.
    if (nameOwner_ == 0) {
        appear();
        return;
    }
    // Updates arrive a little early or late, so up to one second of drift is no seek. Playing at
    // rate 1 from 10 s, an update 5 s later is expected at 15 s: 15.4 passes silently, 30 emits
    // Seeked. A new track starts elsewhere anyway and is told by its metadata.
    announce(!newTrack && std::abs(position() - expected) > 1.0);
}

void MediaPlayer::appear() {
    GDBusConnection* connection = g_application_get_is_registered(application_)
                                      ? g_application_get_dbus_connection(application_)
                                      : nullptr;
    // nameOwner_ stays 0 here, so the next active state tries again.
    if (connection == nullptr || interfaces() == nullptr) return;
    // Kept because the objects must be unregistered on the same connection that registered them.
    connection_ = GObjectRef<GDBusConnection>::ref(connection);
    static const GDBusInterfaceVTable vtable = {
        &MediaPlayer::onMethodCall, &MediaPlayer::onGetProperty, &MediaPlayer::onSetProperty, {nullptr}};
    for (int i = 0; i < 2; ++i) {
        GError* raw = nullptr;
        objects_[i] = g_dbus_connection_register_object(connection, objectPath, interfaces()->interfaces[i],
                                                        &vtable, this, nullptr, &raw);
        const GErrorPtr error(raw);
        if (error) {
            g_warning("Media controls not shown: %s", error->message);
            // Also takes back the first object when the second one fails.
            disappear();
            return;
        }
    }
    // The objects first: a tool that reacts to the name finds them at once. A second client
    // with its own data directory has its own player, told apart as MPRIS suggests.
    const std::string name =
        busNameFor(appId_) +
        (triedInstanceName_ ? ".instance" + std::to_string(static_cast<long>(getpid())) : "");
    // With DO_NOT_QUEUE a name that is already owned is reported to the callback instead of being
    // waited for. The callback runs later from the main loop, not within this call.
    nameOwner_ = g_bus_own_name_on_connection(
        connection, name.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, nullptr,
        +[](GDBusConnection*, const char* lost, gpointer data) {
            auto* self = static_cast<MediaPlayer*>(data);
            g_message("Media controls: the bus name %s is taken", lost);
            // Worked out before the flag is set, so only the first loss retries at once, under a
            // name ending in ".instance" and the process id. The flag is never cleared here, so
            // later sessions go straight to that name. disappear must come before appear, since
            // the object path is still taken until then.
            const bool retry = !self->triedInstanceName_ && self->state_.active;
            self->triedInstanceName_ = true;
            self->disappear();
            if (retry) self->appear();
        },
        this, nullptr);
}

void MediaPlayer::disappear() {
    // The reverse of appear: the name goes before the objects, so that it does not lead to a
    // player that is no longer there. Clearing each id lets this run again without effect, as it
    // does when the destructor follows an inactive state.
    if (nameOwner_ != 0) g_bus_unown_name(nameOwner_);
    nameOwner_ = 0;
    for (unsigned& object : objects_) {
        if (object != 0 && connection_) g_dbus_connection_unregister_object(connection_.get(), object);
        object = 0;
    }
    connection_.reset();
}

void MediaPlayer::press(const char* action, double time, double offset) {
    // Both numbers are in seconds, while MPRIS counts in microseconds; the callers convert.
    if (control_) control_(protocol::MediaControl{action, time, offset});
}

bool MediaPlayer::handles(std::string_view action) const {
    // An inactive session offers no action, whatever its list says.
    return state_.active &&
           std::find(state_.actions.begin(), state_.actions.end(), action) != state_.actions.end();
}

double MediaPlayer::position() const {
    // From 10 s at rate 1.5, four seconds later gives 16 s, cut to 15 if the track lasts 15. The
    // monotonic clock counts microseconds, hence the division, and ignores changes of the wall
    // clock. When not playing, the reported position stands still; the floor of 0 catches a
    // negative rate or position.
    double seconds = state_.position;
    if (state_.playback == "playing")
        seconds += state_.rate * static_cast<double>(g_get_monotonic_time() - stateAt_) / 1e6;
    if (state_.duration) seconds = std::min(seconds, *state_.duration);
    return std::max(0.0, seconds);
}

GVariant* MediaPlayer::metadata() const {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
    const std::string track = trackPath(appId_, track_);
    g_variant_builder_add(&builder, "{sv}", "mpris:trackid", g_variant_new_object_path(track.c_str()));
    // A live stream may report an endless duration, which has no integer value, so the length is
    // then omitted. A length of 215.5 s is sent as 215500000 microseconds.
    if (state_.duration && std::isfinite(*state_.duration))
        g_variant_builder_add(&builder, "{sv}", "mpris:length",
                              g_variant_new_int64(static_cast<gint64>(*state_.duration * 1e6)));
    if (!state_.title.empty()) g_variant_builder_add(&builder, "{sv}", "xesam:title", text(state_.title));
    if (!state_.artist.empty()) {
        // MPRIS defines the artist as a list of strings, so the single name is wrapped in an array
        // of one.
        GVariant* artist = text(state_.artist);
        g_variant_builder_add(&builder, "{sv}", "xesam:artist",
                              g_variant_new_array(G_VARIANT_TYPE_STRING, &artist, 1));
    }
    if (!state_.album.empty()) g_variant_builder_add(&builder, "{sv}", "xesam:album", text(state_.album));
    if (!artwork_.empty()) g_variant_builder_add(&builder, "{sv}", "mpris:artUrl", text(artwork_));
    return g_variant_builder_end(&builder);
}

// Null means an unknown name, which onGetProperty turns into a D-Bus error. Any interface other
// than the root one is treated as the Player, which holds because appear registers just these two.
GVariant* MediaPlayer::property(std::string_view interface, std::string_view name) const {
    if (interface == rootInterface) {
        if (name == "CanQuit" || name == "HasTrackList") return g_variant_new_boolean(FALSE);
        if (name == "CanRaise") return g_variant_new_boolean(TRUE);
        if (name == "Identity") return text(identity_);
        if (name == "DesktopEntry") return text(appId_);
        if (name == "SupportedUriSchemes" || name == "SupportedMimeTypes")
            return g_variant_new_strv(nullptr, 0);
        return nullptr;
    }
    // A playback value other than "playing" or "paused", an empty one included, reads as Stopped.
    if (name == "PlaybackStatus")
        return g_variant_new_string(state_.playback == "playing"  ? "Playing"
                                    : state_.playback == "paused" ? "Paused"
                                                                  : "Stopped");
    if (name == "Metadata") return metadata();
    // MPRIS does not allow a rate of 0, so zero and negative rates are shown as normal speed.
    if (name == "Rate") return g_variant_new_double(state_.rate > 0 ? state_.rate : 1.0);
    if (name == "MinimumRate" || name == "MaximumRate") return g_variant_new_double(1.0);
    if (name == "Volume") return g_variant_new_double(1.0);
    if (name == "Position") return g_variant_new_int64(static_cast<gint64>(position() * 1e6));
    if (name == "CanGoNext") return g_variant_new_boolean(handles("nexttrack"));
    if (name == "CanGoPrevious") return g_variant_new_boolean(handles("previoustrack"));
    if (name == "CanPlay") return g_variant_new_boolean(handles("play"));
    if (name == "CanPause") return g_variant_new_boolean(handles("pause"));
    // MPRIS has one flag for both relative and absolute seeking, so any one of the three actions
    // turns it on.
    if (name == "CanSeek")
        return g_variant_new_boolean(handles("seekto") || handles("seekforward") || handles("seekbackward"));
    if (name == "CanControl") return g_variant_new_boolean(TRUE);
    return nullptr;
}

void MediaPlayer::announce(bool seeked) {
    // Without a connection the player is not on the bus and there is nobody to tell.
    if (!connection_) return;
    GVariantBuilder changed;
    g_variant_builder_init(&changed, G_VARIANT_TYPE_VARDICT);
    for (const char* name : changedPlayerProperties)
        g_variant_builder_add(&changed, "{sv}", name, property(playerInterface, name));
    // The null destination broadcasts the signal. g_variant_new consumes the builder, and the null
    // for "as" stands for an empty list of invalidated properties, since each changed value is
    // sent along.
    g_dbus_connection_emit_signal(connection_.get(), nullptr, objectPath, "org.freedesktop.DBus.Properties",
                                  "PropertiesChanged",
                                  g_variant_new("(sa{sv}as)", playerInterface, &changed, nullptr), nullptr);
    if (seeked)
        g_dbus_connection_emit_signal(connection_.get(), nullptr, objectPath, playerInterface, "Seeked",
                                      g_variant_new("(x)", static_cast<gint64>(position() * 1e6)), nullptr);
}

void MediaPlayer::keepArtwork(const std::string& dataUrl) {
    // Updates often repeat the same image, which then is neither decoded nor written again. The
    // source is recorded before any check, so an image that cannot be used is not tried again
    // until another replaces it. An empty string just removes the current file.
    if (dataUrl == artworkSource_) return;
    artworkSource_ = dataUrl;
    if (!artworkFile_.empty()) g_remove(artworkFile_.c_str());
    artworkFile_.clear();
    artwork_.clear();
    // data:image/png;base64,....
    const auto comma = dataUrl.find(',');
    const std::string_view head = std::string_view(dataUrl).substr(0, comma);
    if (!head.starts_with("data:") || !head.ends_with(";base64") || comma == std::string::npos) return;
    // Strips "data:" (5) and ";base64" (7): "data:image/png;base64" has 21 characters, which
    // leaves 9, "image/png". The checks above guarantee at least 12, so the subtraction cannot
    // wrap.
    const char* extension = extensionOf(head.substr(5, head.size() - 5 - 7));
    if (extension == nullptr) return;
    gsize size = 0;
    const GlibPtr<guchar, g_free> bytes(g_base64_decode(dataUrl.c_str() + comma + 1, &size));
    if (!bytes || size == 0) return;
    // One file for the image shown, named by its content, in a folder of ours that only the user
    // reads; the next image or the player's end removes it.
    const std::string& folder = artworkFolder_;
    if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) return;
    // A different image gets a different address, so a desktop that caches pictures by address
    // does not keep showing the old one.
    const std::string name = takeText(g_compute_checksum_for_data(G_CHECKSUM_SHA256, bytes.get(), size));
    const std::string file = folder + "/" + name + "." + extension;
    if (!g_file_set_contents(file.c_str(), reinterpret_cast<const char*>(bytes.get()),
                             static_cast<gssize>(size), nullptr))
        return;
    // Set only after the write succeeded; while artwork_ is empty, metadata leaves the image out.
    artworkFile_ = file;
    artwork_ = takeText(g_filename_to_uri(file.c_str(), nullptr, nullptr));
}

void MediaPlayer::onMethodCall(GDBusConnection*, const char*, const char*, const char* interface,
                               const char* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                               gpointer data) {
    // GDBus has already checked the method and its argument types against the introspection data,
    // so the formats read below fit the parameters.
    auto* self = static_cast<MediaPlayer*>(data);
    const std::string_view name(method);
    if (g_strcmp0(interface, rootInterface) == 0) {
        // Quit also lands in this branch and does nothing, in line with CanQuit being false.
        if (name == "Raise" && self->raise_) self->raise_();
    } else if (name == "Play" || name == "Pause" || name == "Stop") {
        self->press(name == "Play" ? "play" : name == "Pause" ? "pause" : "stop");
    } else if (name == "PlayPause") {
        // Decided from the last state shown, so two quick presses before the next update both send
        // the same action.
        self->press(self->state_.playback == "playing" ? "pause" : "play");
    } else if (name == "Next" || name == "Previous") {
        self->press(name == "Next" ? "nexttrack" : "previoustrack");
    } else if (name == "Seek") {
        // The offset is signed: -5000000 microseconds becomes a step of 5 seconds back.
        gint64 offset = 0;
        g_variant_get(parameters, "(x)", &offset);
        self->press("seekby", 0, static_cast<double>(offset) / 1e6);
    } else if (name == "SetPosition") {
        // The & in the format borrows the string from parameters, so it must not be freed and is
        // valid only as long as they are.
        const char* track = nullptr;
        gint64 at = 0;
        g_variant_get(parameters, "(&ox)", &track, &at);
        // As MPRIS says: a position for another track, or outside this one, is ignored.
        const std::string current = trackPath(self->appId_, self->track_);
        // With a duration of 60 s, 90000000 becomes 90 s and is dropped; without a known duration
        // there is no upper bound.
        const double seconds = static_cast<double>(at) / 1e6;
        if (current == track && seconds >= 0 && (!self->state_.duration || seconds <= *self->state_.duration))
            self->press("seekto", seconds);
    } else if (name == "OpenUri") {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.NotSupported",
                                                   "The player opens no addresses");
        return;
    }
    // Each invocation must be answered exactly once, which is why OpenUri returns early after its
    // error. Ignored calls get the same empty reply as those that were passed on.
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* MediaPlayer::onGetProperty(GDBusConnection*, const char*, const char*, const char* interface,
                                     const char* property, GError** error, gpointer data) {
    // GDBus expects the error to be set whenever a getter returns null.
    GVariant* value = static_cast<MediaPlayer*>(data)->property(interface, property);
    if (value == nullptr)
        g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No property %s", property);
    return value;
}

gboolean MediaPlayer::onSetProperty(GDBusConnection*, const char*, const char*, const char*, const char*,
                                    GVariant*, GError**, gpointer) {
    // Rate and Volume stay the page's: MPRIS lets a player ignore a change it cannot make.
    return TRUE;
}

}  // namespace velquin::host
