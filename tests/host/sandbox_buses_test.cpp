/*
 * Checks which D-Bus addresses the sandbox can bind, and what happens to the environment when one
 * cannot be bound. The first fixture lays out a real folder, a plain file and, by leaving it out,
 * a missing folder named "gone"; addresses are built from these. The second adds the environment
 * variables on top, and its test compares them before and after dropUnbindableBuses(), together
 * with the warnings returned.
 */
#include "host/platform/sandbox_buses.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace velquin::host {
namespace {

namespace fs = std::filesystem;

struct SandboxBuses : ::testing::Test {
    fs::path root = fs::temp_directory_path() / ("sandbox-buses-" + std::to_string(::getpid()));
    void SetUp() override {
        fs::create_directories(root / "run");
        std::ofstream(root / "file") << "not a folder";
    }
    void TearDown() override { fs::remove_all(root); }
};

TEST_F(SandboxBuses, AnAddressIsBindableOnlyWhenEachSocketFolderIsThere) {
    const std::string run = (root / "run").string(), file = (root / "file").string();
    // Decoding has to come before the folder is split off. Left encoded, "run%2fgone%2fbus" would
    // be one file name inside the root, which exists, and the address would wrongly count as
    // bindable; decoded, its folder is "run/gone", which does not exist.
    struct Case {
        std::string address;
        bool bindable;
        const char* shown;  // part of the reason, when not bindable
    } cases[] = {
        {"unix:path=" + run + "/bus", true, ""},  // the socket itself may be gone: the bind works
        {"unix:path=" + run + "/bus,guid=0123456789abcdef", true, ""},
        {"unix:abstract=/tmp/dbus-XXXX,guid=01", true, ""},  // no file: nothing to bind
        {"tcp:host=127.0.0.1,port=1", true, ""},
        {"disabled:", true, ""},
        {"unix:path=" + run + "/gone/bus", false, "gone, cannot be reached"},
        {"unix:guid=01,path=" + run + "/gone/bus", false, "cannot be reached"},
        {"unix:path=" + file + "/bus", false, "is not a folder"},
        // Every entry of a list is one the sandbox may bind.
        {"unix:abstract=/x;unix:path=" + run + "/gone/bus", false, "gone"},
        // Escaped bytes are the folder's own ("%2f" is "/").
        {"unix:path=" + run + "%2fgone%2fbus", false, "gone"},
        {"unix:path=" + run + "%2Fbus", true, ""},
        {"unix:path=%zz", false, "not a valid one"},
        {"unix:path=", false, "not a valid one"},
    };
    for (const auto& c : cases) {
        // An empty result means bindable; otherwise it holds the reason as text.
        const auto why = unbindableSocket(c.address);
        EXPECT_EQ(!why.has_value(), c.bindable) << c.address << ": " << why.value_or("");
        if (why) {
            EXPECT_NE(why->find(c.shown), std::string::npos) << c.address << ": " << *why;
        }
    }
}

// The environment the web engine reads, as a stale session left it.
struct SandboxBusEnvironment : SandboxBuses {
    // This override replaces the base's SetUp, so it calls that itself to get the folders. An
    // inherited GTK_A11Y would be mistaken for one set by the code under test.
    void SetUp() override {
        SandboxBuses::SetUp();
        ::unsetenv("GTK_A11Y");
    }
    void TearDown() override {
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        ::unsetenv("AT_SPI_BUS_ADDRESS");
        ::unsetenv("GTK_A11Y");
        SandboxBuses::TearDown();
    }
};

TEST_F(SandboxBusEnvironment, AStaleBusIsTurnedOffAndNamedWhileAGoodOneStays) {
    // No socket is ever created in "run"; the folder alone makes this address good.
    const std::string good = "unix:path=" + (root / "run" / "bus").string();
    const std::string stale = "unix:path=" + (root / "gone" / "bus").string();
    struct Case {
        std::string session, accessibility;
        // nullptr stands for a variable that must keep the value it was given.
        const char* sessionAfter;
        const char* accessibilityAfter;
        std::vector<std::string> named;  // the buses the warnings name, in order
    } cases[] = {
        {good, good, nullptr, nullptr, {}},
        {stale, good, "disabled:", nullptr, {"session bus"}},
        {good, stale, nullptr, "disabled:", {"accessibility bus (AT_SPI_BUS_ADDRESS"}},
        {stale, stale, "disabled:", "disabled:", {"session bus", "accessibility bus"}},
    };
    // The call under test changes the process's environment, so every round sets both addresses
    // and clears GTK_A11Y again.
    for (const auto& c : cases) {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", c.session.c_str(), 1);
        ::setenv("AT_SPI_BUS_ADDRESS", c.accessibility.c_str(), 1);
        ::unsetenv("GTK_A11Y");
        const auto warnings = dropUnbindableBuses(nullptr);
        // Has to be an ASSERT: the loop below uses the number of warnings to index the expected
        // names.
        ASSERT_EQ(warnings.size(), c.named.size()) << c.session << " " << c.accessibility;
        for (std::size_t i = 0; i < warnings.size(); ++i) {
            EXPECT_NE(warnings[i].find(c.named[i]), std::string::npos) << warnings[i];
            EXPECT_NE(warnings[i].find("cannot be reached"), std::string::npos) << warnings[i];
        }
        // The expected side is a std::string, so the texts are compared rather than the pointers.
        EXPECT_EQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"),
                  c.sessionAfter ? std::string(c.sessionAfter) : c.session);
        EXPECT_EQ(std::getenv("AT_SPI_BUS_ADDRESS"),
                  c.accessibilityAfter ? std::string(c.accessibilityAfter) : c.accessibility);
        // GTK's own accessibility goes with its bus.
        EXPECT_EQ(std::getenv("GTK_A11Y") != nullptr, c.accessibilityAfter != nullptr);
    }
}

}  // namespace
}  // namespace velquin::host
