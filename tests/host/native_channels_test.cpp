/*
 * Drives the wakelock and device-security channels through a ChannelEndpoint, as method calls by
 * name, with a counting fake in place of the desktop's sleep inhibitor. Everything runs inline,
 * because the posters call their function at once, so call() can return the reply as soon as
 * invoke() is done. The remaining checks call Wakelock and the storage arithmetic directly.
 */
#include "host/platform/native_channels.hpp"

#include <gtest/gtest.h>

#include "host/platform/available_storage.hpp"
#include "host/platform/wakelock.hpp"

namespace velquin::host {
namespace {

// held rises only on a granted inhibit and falls only on a successful release, so a doubled
// request or release shows up as a count other than 1 or 0. The two flags make either step fail
// without touching the count.
struct FakeInhibitor final : DisplaySleepInhibitor {
    bool refuse = false;
    bool failRelease = false;
    int held = 0;
    unsigned next = 7;
    std::optional<unsigned> inhibit() override {
        if (refuse) return std::nullopt;
        ++held;
        return next++;
    }
    bool release(unsigned) override {
        if (failRelease) return false;
        --held;
        return true;
    }
};

// The reply is written to a local by reference, so it must come before invoke() returns. The
// preset failure makes a call without a reply fail the caller's check.
MethodResult call(ChannelEndpoint& endpoint, std::string_view channel, const std::string& method) {
    MethodResult answer = MethodResult::failure("no answer");
    auto now = [](std::function<void()> fn) { fn(); };
    endpoint.invoke(std::string(channel), method, nullptr, now,
                    [&](MethodResult r) { answer = std::move(r); });
    return answer;
}

TEST(WakelockChannel, HoldsAtMostOneInhibition) {
    FakeInhibitor inhibitor;
    Wakelock wakelock(inhibitor);
    ChannelEndpoint endpoint([](std::function<void()> fn) { fn(); });
    registerWakelockChannel(endpoint, wakelock);

    EXPECT_EQ(call(endpoint, wakelockChannel, "disableWakelock").value, true);  // nothing held yet
    EXPECT_EQ(call(endpoint, wakelockChannel, "enableWakelock").value, true);
    // Enabling twice succeeds both times but takes one inhibition, so the single disable below
    // brings the count back to 0.
    EXPECT_EQ(call(endpoint, wakelockChannel, "enableWakelock").value, true);
    EXPECT_EQ(inhibitor.held, 1);
    EXPECT_EQ(call(endpoint, wakelockChannel, "disableWakelock").value, true);
    EXPECT_EQ(inhibitor.held, 0);
    EXPECT_EQ(call(endpoint, wakelockChannel, "disableWakelock").value, true);
    EXPECT_EQ(call(endpoint, wakelockChannel, "toggle").kind, MethodResult::Kind::notImplemented);
}

TEST(WakelockChannel, RefusalsAnswerFalseAndKeepTheState) {
    FakeInhibitor inhibitor;
    Wakelock wakelock(inhibitor);
    inhibitor.refuse = true;
    EXPECT_FALSE(wakelock.enable());
    EXPECT_FALSE(wakelock.held());
    inhibitor.refuse = false;
    EXPECT_TRUE(wakelock.enable());
    inhibitor.failRelease = true;
    // A failed release leaves the wakelock marked as held, since the inhibition is still in force.
    EXPECT_FALSE(wakelock.disable());
    EXPECT_TRUE(wakelock.held());
}

TEST(DeviceSecurityChannel, AnswersFreeMebibytesOfTheHomeVolume) {
    ChannelEndpoint endpoint([](std::function<void()> fn) { fn(); });
    registerDeviceSecurityChannel(endpoint);
    const auto answer = call(endpoint, deviceSecurityChannel, "getAvailableStorageMB");
    ASSERT_EQ(answer.kind, MethodResult::Kind::success);
    EXPECT_TRUE(answer.value.is_number_integer());
    EXPECT_GE(answer.value.get<std::int64_t>(), 0);
    EXPECT_EQ(call(endpoint, deviceSecurityChannel, "getTotalStorageMB").kind,
              MethodResult::Kind::notImplemented);
    EXPECT_EQ(availableStorageMB("/nonexistent/velquin"), -1);
}

TEST(DeviceSecurityChannel, RoundsTowardZeroAndRefusesOverflow) {
    struct Case {
        std::uint64_t blocks, size;
        std::int64_t mib;
    };
    // 1048575 bytes are one short of a mebibyte and give 0. The limit applies to the byte total,
    // not to the result: 2^62 blocks of 2 bytes are 2^63 bytes, one more than a signed 64-bit
    // number holds, so the answer is -1 although 2^43 mebibytes would fit.
    for (const Case& c : {Case{1048575, 1, 0}, Case{1048576, 1, 1}, Case{3, 4096 * 256, 3}, Case{0, 4096, 0},
                          Case{~0ull, 4096, -1}, Case{1ull << 62, 2, -1}})
        EXPECT_EQ(mebibytesOf(c.blocks, c.size), c.mib) << c.blocks << "x" << c.size;
}

}  // namespace
}  // namespace velquin::host
