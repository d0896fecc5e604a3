/*
 * Checks the bus name built from an application id, and the artwork a MediaPlayer leaves on disk
 * as sessions are shown one after another. The fixture wraps bytes in a data URL, puts that in a
 * session, hands it to show() and then lists the folder the player was given. A player carries its
 * current image from one show() to the next, so the order of calls within a test matters.
 */
#include "host/platform/media_player.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "host/glib/glib_ptr.hpp"

namespace velquin::host {
namespace {

namespace fs = std::filesystem;

TEST(MediaPlayer, TheBusNameIsOneElementMadeFromTheApplicationId) {
    // Dots and hyphens both turn into underscores, so "org.example.my-app" ends as the single
    // element "org_example_my_app". An empty id still needs an element, hence the lone "_".
    const std::pair<const char*, const char*> cases[] = {
        {"dev.velquin.Client", "org.mpris.MediaPlayer2.dev_velquin_Client"},
        {"org.example.my-app", "org.mpris.MediaPlayer2.org_example_my_app"},
        {"9lives.App", "org.mpris.MediaPlayer2._9lives_App"},  // an element may not start with a digit
        {"", "org.mpris.MediaPlayer2._"},
    };
    for (const auto& [appId, name] : cases) EXPECT_EQ(MediaPlayer::busNameFor(appId), name) << appId;
}

// The page's artwork as the player keeps it, without a bus (nothing is shown, the file is still
// the player's to write and remove).
struct MediaPlayerArtwork : ::testing::Test {
    // The process id keeps parallel runs apart. Nothing here creates the folder or its parent, so
    // the player has to make both.
    fs::path folder = fs::temp_directory_path() / ("media-artwork-" + std::to_string(::getpid())) / "art";
    // Owned by the fixture, so the raw pointer given to a player stays valid until after that
    // player is gone.
    GObjectRef<GApplication> application =
        GObjectRef<GApplication>::adopt(g_application_new("dev.velquin.Test", G_APPLICATION_NON_UNIQUE));
    void TearDown() override { fs::remove_all(folder.parent_path()); }

    // The bytes need not match the type: "first image" passes as a PNG, so acceptance rests on the
    // declared type.
    static std::string dataUrl(const std::string& type, const std::string& bytes) {
        const GText text(g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size()));
        return "data:" + type + ";base64," + text.get();
    }
    // The folder may not exist before the first image, and directory_iterator would throw on it,
    // hence the check.
    std::vector<fs::path> files() const {
        std::vector<fs::path> found;
        if (fs::exists(folder))
            for (const auto& entry : fs::directory_iterator(folder)) found.push_back(entry.path());
        return found;
    }
    static std::string contents(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    static protocol::MediaSessionState session(std::string artwork) {
        protocol::MediaSessionState state;
        state.active = true;
        state.title = "Tides";
        state.artwork = std::move(artwork);
        return state;
    }
};

TEST_F(MediaPlayerArtwork, OnlyImagesTheDesktopDrawsAreWrittenAndOnlyTheOneShownIsKept) {
    MediaPlayer player(application.get(), "Velquin", nullptr, nullptr, folder.string());
    player.show(session(dataUrl("image/png", "first image")));
    auto kept = files();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].extension(), ".png");
    EXPECT_EQ(contents(kept[0]), "first image");
    // perms::all is 07777, so this asks for exactly 0700, with nothing for group or others.
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);

    player.show(session(dataUrl("image/jpeg", "second image")));
    kept = files();
    ASSERT_EQ(kept.size(), 1u) << "the image no longer shown is removed";
    EXPECT_EQ(kept[0].extension(), ".jpg");

    // What is not an image of those types, or not base64, leaves no file.
    for (const std::string& refused :
         {dataUrl("image/svg+xml", "<svg/>"), dataUrl("text/html", "<script>"),
          std::string("data:image/png,raw"), std::string("data:image/png;base64,"),
          std::string("https://localhost:4443/art.png"), std::string("data:image/png;base64")}) {
        // In the first round the JPEG from above is still on disk, so a refused artwork must also
        // remove the earlier image, not merely write nothing.
        player.show(session(refused));
        EXPECT_TRUE(files().empty()) << refused;
    }

    player.show(session(dataUrl("image/webp", "third")));
    ASSERT_EQ(files().size(), 1u);
    protocol::MediaSessionState ended;
    player.show(ended);
    EXPECT_TRUE(files().empty()) << "the session's end takes its image";

    // An ended session does not finish the player: the next one gets its image written again.
    player.show(session(dataUrl("image/gif", "fourth")));
    ASSERT_EQ(files().size(), 1u);
}

TEST_F(MediaPlayerArtwork, TheClientsEndTakesTheImage) {
    {
        // The inner scope ends the player before the folder is checked, so its destructor has to
        // remove the file.
        MediaPlayer player(application.get(), "Velquin", nullptr, nullptr, folder.string());
        player.show(session(dataUrl("image/png", "image")));
        ASSERT_EQ(files().size(), 1u);
    }
    EXPECT_TRUE(files().empty());
}

}  // namespace
}  // namespace velquin::host
