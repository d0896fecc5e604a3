/*
 * Tests the small readers of device facts: the per-application id, machine information, uptime,
 * network addresses and the check of URLs before launch. Where a fact comes from files, a
 * temporary directory stands in for the system root, and where it comes from a clock, a function
 * is passed in. A few checks also run against the real machine and assert only what holds on any
 * host.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <fstream>
#include <regex>

#include "device/device_id.hpp"
#include "device/device_info.hpp"
#include "device/network_addresses.hpp"
#include "device/uptime.hpp"
#include "device/url_launch.hpp"
#include "support/temp_dir.hpp"

namespace velquin {
namespace {

// Creates the parent directories first, because ofstream does not, and replaces earlier content.
void writeFile(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

// In the form that readMachineId returns: 32 lowercase hex digits.
constexpr const char* machineId = "0123456789abcdef0123456789abcdef";

TEST(DeviceId, IsAStablePerApplicationUuidThatHidesTheMachineId) {
    const std::string id = applicationDeviceId(machineId, "com.example.one");
    // The third group must start with 4 (the UUID version) and the fourth with 8, 9, a or b (the
    // variant), so the id passes as a random UUID although it is derived.
    EXPECT_TRUE(std::regex_match(
        id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << id;
    // Same inputs, same id; a change of either the application or the machine gives another one.
    EXPECT_EQ(id, applicationDeviceId(machineId, "com.example.one"));
    EXPECT_NE(id, applicationDeviceId(machineId, "com.example.two"));
    EXPECT_NE(id, applicationDeviceId("fedcba9876543210fedcba9876543210", "com.example.one"));
    std::string bare = id;
    // Without its four hyphens the id has 32 digits like the machine id. Comparing the hyphenated
    // form would pass whatever the digits were.
    std::erase(bare, '-');
    EXPECT_NE(bare, machineId);
}

TEST(DeviceId, MachineIdIsReadOnlyWhenWellFormed) {
    test::TempDir dir;
    struct Case {
        const char* content;  // nullptr: no file
        std::optional<std::string> id;
    };
    // The final newline is optional and uppercase digits are lowered, but the text must have
    // exactly 32 hex digits: the last case has 31.
    const Case cases[] = {
        {nullptr, std::nullopt},
        {"", std::nullopt},
        {"\n", std::nullopt},
        {"uninitialized\n", std::nullopt},  // systemd's marker on a first boot
        {"0123456789ABCDEF0123456789abcdef\n", machineId},
        {"0123456789abcdef0123456789abcdef", machineId},
        {"0123456789abcdef0123456789abcde", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto file = dir / "machine-id";
        // Each case starts without a file, so the nullptr case really finds none wherever it
        // stands in the list.
        std::filesystem::remove(file);
        if (c.content) writeFile(file, c.content);
        EXPECT_EQ(readMachineId(file), c.id) << (c.content ? c.content : "(none)");
    }
}

TEST(DeviceInfo, ReadsTheFactsOfTheMachineTree) {
    test::TempDir root;
    writeFile(root / "etc/os-release",
              "NAME=\"Velos\"\nPRETTY_NAME=\"Velos GNU/Linux 22.04.3 (quiet)\"\nVERSION_ID=\"22.04\"\n");
    // The value holds escaped quotes, which the reader must unescape, and the comment line above
    // it must be skipped.
    writeFile(root / "etc/machine-info", "# set by hostnamectl\nPRETTY_HOSTNAME=\"Anna's \\\"Desk\\\"\"\n");
    writeFile(root / "sys/class/dmi/id/product_name", "Model 7\n");
    // Only a newline: present but blank, which has to count as missing for the model name.
    writeFile(root / "sys/class/dmi/id/product_version", "\n");
    writeFile(root / "sys/class/dmi/id/product_family", "Sevens\n");
    writeFile(root / "sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq", "3400000\n");
    writeFile(root / "machine-id", std::string(machineId) + "\n");
    // The system root, the machine id file and the application name that goes into systemGUID.
    DeviceInfoSources sources{root.path(), root / "machine-id", "com.example.one"};

    const auto info = gatherDeviceInfo(sources);
    ASSERT_TRUE(info) << info.error().text;
    EXPECT_EQ((*info)["computerName"], "Anna's \"Desk\"");
    EXPECT_EQ((*info)["osRelease"], "Velos GNU/Linux 22.04.3 (quiet)");
    EXPECT_EQ((*info)["model"], "Model 7");
    EXPECT_EQ((*info)["modelName"], "Sevens");  // an empty version falls back to the family
    // Taken from VERSION_ID, "22.04": 22, then 04 read as 4, and no third part gives 0. The .3 in
    // PRETTY_NAME is not used.
    EXPECT_EQ((*info)["majorVersion"], 22);
    EXPECT_EQ((*info)["minorVersion"], 4);
    EXPECT_EQ((*info)["patchVersion"], 0);
    // The file holds kHz and the answer is in Hz: 3,400,000 * 1000.
    EXPECT_EQ((*info)["cpuFrequency"], 3'400'000'000LL);
    EXPECT_EQ((*info)["systemGUID"], applicationDeviceId(machineId, "com.example.one"));
    // The tree above has no entries for memory or processor count, so only lower bounds can be
    // checked.
    EXPECT_GT((*info)["memorySize"].get<std::int64_t>(), 1 << 20);
    EXPECT_GE((*info)["activeCPUs"].get<std::int64_t>(), 1);

    // A bare machine: no os-release, DMI, frequency or machine id.
    test::TempDir bare;
    // Missing sources are no error: the GUID is left out, the computer name falls back to the host
    // name, the model to some non-empty text and the version to 0.
    const auto minimal = gatherDeviceInfo({bare.path(), bare / "machine-id", "com.example.one"});
    ASSERT_TRUE(minimal);
    EXPECT_FALSE(minimal->contains("systemGUID"));
    EXPECT_EQ((*minimal)["computerName"], (*minimal)["hostName"]);
    EXPECT_TRUE((*minimal)["model"].is_string() && !(*minimal)["model"].get<std::string>().empty());
    EXPECT_EQ((*minimal)["majorVersion"], 0);
}

TEST(Uptime, FallsBackToTheMonotonicClockThenFails) {
    // Refuses the raw clock only, so the answer must come from the second one tried. 12 s and
    // 345,678,901 ns make 12,345.67 ms, cut down to 12,345.
    const auto onlyMonotonic = systemUptimeMs([](clockid_t id, timespec* ts) {
        if (id == CLOCK_MONOTONIC_RAW) return -1;
        *ts = {12, 345'678'901};
        return 0;
    });
    EXPECT_EQ(onlyMonotonic, 12'345);
    // Sets errno as the system call would, since the error text is built from it.
    const auto neither = systemUptimeMs([](clockid_t, timespec*) {
        errno = EINVAL;
        return -1;
    });
    ASSERT_FALSE(neither);
    EXPECT_EQ(neither.error(),
              (DeviceError{DeviceError::Kind::system, "clock_gettime failed: Invalid argument"}));
    // Without an argument the real clock is read. Two readings can fall within the same
    // millisecond, so equal values are allowed.
    const auto first = systemUptimeMs();
    const auto second = systemUptimeMs();
    ASSERT_TRUE(first && second);
    EXPECT_LE(*first, *second);
}

TEST(NetworkAddresses, LeaveOutLoopbackAndLinkLocal) {
    struct Case {
        const char* address;
        bool reportable;
    };
    const Case cases[] = {
        {"192.168.1.20", true}, {"10.0.0.1", true},    {"127.0.0.1", false}, {"127.8.9.10", false},
        {"169.254.3.4", false}, {"2001:db8::1", true}, {"::1", false},       {"fe80::1", false},
        {"febf::1", false},     {"fec0::1", true},
    };
    for (const Case& c : cases) {
        // Large and aligned enough for either family. The family field must be set along with the
        // address, as isReportable gets only a generic sockaddr pointer to tell them apart.
        sockaddr_storage storage{};
        if (std::string(c.address).find(':') != std::string::npos) {
            auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
            in6->sin6_family = AF_INET6;
            ASSERT_EQ(inet_pton(AF_INET6, c.address, &in6->sin6_addr), 1);
        } else {
            auto* in4 = reinterpret_cast<sockaddr_in*>(&storage);
            in4->sin_family = AF_INET;
            ASSERT_EQ(inet_pton(AF_INET, c.address, &in4->sin_addr), 1);
        }
        EXPECT_EQ(isReportable(reinterpret_cast<sockaddr*>(&storage)), c.reportable) << c.address;
    }
    // The addresses of the machine running the test. The list may be empty, and then the loop
    // checks nothing.
    const auto all = networkAddresses();
    ASSERT_TRUE(all) << all.error().text;
    for (const NetworkAddress& a : *all) EXPECT_NE(a.interfaceName, "lo");
}

TEST(LaunchUrl, ModesAndSchemes) {
    EXPECT_EQ(launchModeOf("inAppWebView"), "inAppWebView");
    EXPECT_EQ(launchModeOf("inAppBrowserView"), "inAppBrowserView");
    EXPECT_EQ(launchModeOf("platformDefault"), "platformDefault");
    // Unknown modes, an empty one and a different letter case all become externalApplication.
    EXPECT_EQ(launchModeOf(""), "externalApplication");
    EXPECT_EQ(launchModeOf("inappwebview"), "externalApplication");
    struct Case {
        const char* url;
        const char* mode;
        const char* error;  // nullptr: handed over
    };
    // Two rules meet here: the text must be a well-formed URI reference, and the inAppWebView mode
    // also needs http or https, in any letter case. Letters outside ASCII pass, while spaces, line
    // breaks, angle brackets and a percent sign without two hex digits do not.
    const Case cases[] = {
        {"https://example.com/a?b=c", "inAppWebView", nullptr},
        {"HTTP://example.com", "inAppBrowserView", nullptr},
        {"mailto:someone@example.com", "inAppWebView",
         "To use an in-app web view, you must provide an http(s) URL."},
        {"mailto:someone@example.com", "externalApplication", nullptr},
        // Relative references are URIs: the launcher answers for them.
        {"example.com", "externalApplication", nullptr},
        {"/etc/passwd", "externalApplication", nullptr},
        {"example.com", "inAppWebView", "To use an in-app web view, you must provide an http(s) URL."},
        {"https://b\xC3\xBC"
         "cher.example/\xC3\xB6",
         "externalApplication", nullptr},
        {"no scheme here", "externalApplication", "Invalid URL: no scheme here"},
        {"https://example.com/\nx", "externalApplication", "Invalid URL: https://example.com/\nx"},
        {"1http://x", "externalApplication", "Invalid URL: 1http://x"},
        {"https://example.com/%zz", "externalApplication", "Invalid URL: https://example.com/%zz"},
        {"https://example.com/%4", "externalApplication", "Invalid URL: https://example.com/%4"},
        {"https://example.com/<a>", "externalApplication", "Invalid URL: https://example.com/<a>"},
    };
    for (const Case& c : cases) {
        const auto checked = checkLaunchUrl(c.url, c.mode);
        // An accepted URL comes back exactly as given, with no lowering of the scheme and no
        // percent-encoding. In the other branch an unexpected success yields "", which matches
        // none of the error texts.
        if (c.error == nullptr)
            EXPECT_EQ(checked, std::string(c.url)) << c.url;
        else
            EXPECT_EQ(checked ? "" : checked.error().text, c.error) << c.url;
    }
}

}  // namespace
}  // namespace velquin
