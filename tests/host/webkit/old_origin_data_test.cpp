#include "host/webkit/old_origin_data.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

namespace velquin::host {
namespace {

namespace fs = std::filesystem;

// An origin as WebKit writes it: protocol and host as Latin-1 strings, then the port.
std::string encoded(const std::string& protocol, const std::string& host, std::optional<std::uint16_t> port) {
    std::string out;
    for (const auto& text : {protocol, host}) {
        const auto length = static_cast<std::uint32_t>(text.size());
        for (int i = 0; i < 4; ++i) out += static_cast<char>((length >> (8 * i)) & 0xff);
        out += '\x01';
        out += text;
    }
    out += port ? '\x01' : '\x00';
    if (port) out += {static_cast<char>(*port & 0xff), static_cast<char>(*port >> 8)};
    return out;
}

void write(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

class OldOriginData : public testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("old-origins-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    // A folder of kept data for the pair, named as WebKit names them (by hash; any name here).
    fs::path keep(const std::string& name, const std::string& top, const std::string& frame) {
        const fs::path folder = dir_ / name / name;
        write(folder / "origin", top + frame);
        write(folder / "LocalStorage" / "localstorage.sqlite3", "data");
        return folder;
    }
    fs::path dir_;
};

TEST_F(OldOriginData, ReadsTheFormWebKitWritesAndNothingElse) {
    const std::string portal = encoded("https", "localhost", 43367);
    write(dir_ / "good", portal + encoded("https", "example.com", std::nullopt));
    const auto origins = readOriginFile(dir_ / "good");
    ASSERT_TRUE(origins);
    EXPECT_EQ(origins->first.host, "localhost");
    EXPECT_EQ(origins->first.port, 43367);
    EXPECT_EQ(origins->second.host, "example.com");
    EXPECT_FALSE(origins->second.port);

    std::string wide = portal + portal;
    wide[4] = '\x00';  // a UTF-16 protocol
    const struct {
        const char* name;
        std::string bytes;
    } bad[] = {
        {"empty", ""},
        {"one origin", portal},
        {"cut in the second port", (portal + portal).substr(0, portal.size() * 2 - 1)},
        {"a byte after", portal + portal + "x"},
        {"a length past the end", std::string("\xff\xff\xff\x7f\x01https", 10) + portal},
        {"not Latin-1", wide},
        {"a port flag of 2",
         portal.substr(0, portal.size() - 3) + "\x02" + portal.substr(portal.size() - 2) + portal},
        {"too long", portal + std::string(5000, 'a')},
    };
    for (const auto& [name, bytes] : bad) {
        write(dir_ / "bad", bytes);
        EXPECT_FALSE(readOriginFile(dir_ / "bad")) << name;
    }
    EXPECT_FALSE(readOriginFile(dir_ / "missing"));
}

TEST_F(OldOriginData, OnlyThePortalsDataAtOtherPortsGoes) {
    const auto portal = [](std::uint16_t port) { return encoded("https", "localhost", port); };
    const fs::path current = keep("current", portal(4000), portal(4000));
    const fs::path framedSite = keep("framed", portal(4000), encoded("https", "cdn.example", std::nullopt));
    const fs::path earlier = keep("earlier", portal(3000), portal(3000));
    const fs::path earlierNumeric =
        keep("numeric", encoded("https", "127.0.0.1", 3000), encoded("https", "127.0.0.1", 3000));
    const fs::path framedInEarlier =
        keep("framed-earlier", portal(3000), encoded("https", "cdn.example", 443));
    const fs::path devServer =
        keep("dev", encoded("http", "localhost", 3000), encoded("http", "localhost", 3000));
    const fs::path site = keep("site", encoded("https", "example.com", std::nullopt),
                               encoded("https", "example.com", std::nullopt));
    const fs::path unreadable = dir_ / "unreadable" / "unreadable";
    write(unreadable / "origin", "not an origin");

    removeOldOriginData(dir_, 4000);
    for (const auto& kept : {current, framedSite, devServer, site, unreadable})
        EXPECT_TRUE(fs::exists(kept)) << kept;
    for (const auto& gone : {earlier, earlierNumeric, framedInEarlier}) {
        EXPECT_FALSE(fs::exists(gone)) << gone;
        EXPECT_FALSE(fs::exists(gone.parent_path())) << gone.parent_path();
    }
    removeOldOriginData(dir_ / "nothing-here", 4000);  // no folder yet: nothing to do
}

// What another process may put where WebKit keeps its files: an origin file that is a FIFO (whose
// open would wait for a writer, on the GTK thread, before any window) or a link to an endless
// device is no origin file; a storage folder that is a link is not walked, so nothing that it
// leads to is deleted.
TEST_F(OldOriginData, SpecialFilesAndLinksAreNeitherWaitedOnNorFollowed) {
    const auto portal = [](std::uint16_t port) { return encoded("https", "localhost", port); };
    fs::create_directories(dir_ / "fifo" / "fifo");
    ASSERT_EQ(::mkfifo((dir_ / "fifo" / "fifo" / "origin").c_str(), 0600), 0);
    EXPECT_EQ(readOriginFile(dir_ / "fifo" / "fifo" / "origin"), std::nullopt);
    fs::create_directories(dir_ / "zero" / "zero");
    fs::create_symlink("/dev/zero", dir_ / "zero" / "zero" / "origin");
    EXPECT_EQ(readOriginFile(dir_ / "zero" / "zero" / "origin"), std::nullopt);
    // A link to a good origin file is not read either.
    const fs::path earlier = keep("earlier", portal(3000), portal(3000));
    fs::create_directories(dir_ / "linked" / "linked");
    fs::create_symlink(earlier / "origin", dir_ / "linked" / "linked" / "origin");
    EXPECT_EQ(readOriginFile(dir_ / "linked" / "linked" / "origin"), std::nullopt);
    removeOldOriginData(dir_, 4000);
    EXPECT_TRUE(fs::exists(dir_ / "linked" / "linked"));
    EXPECT_FALSE(fs::exists(earlier));

    // The storage folder a link to someone's data of an earlier port: left alone.
    const fs::path elsewhere = dir_ / "elsewhere";
    const fs::path victim = elsewhere / "v" / "v";
    write(victim / "origin", portal(3000) + portal(3000));
    fs::create_symlink(elsewhere, dir_ / "storage-link");
    removeOldOriginData(dir_ / "storage-link", 4000);
    EXPECT_TRUE(fs::exists(victim / "origin"));
}

}  // namespace
}  // namespace velquin::host
