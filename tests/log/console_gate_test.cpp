#include "log/console_gate.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "core/local_time.hpp"
#include "support/manual_clock.hpp"

namespace velquin {
namespace {

using namespace std::chrono_literals;

struct ConsoleGateTest : ::testing::Test {
    test::ManualClock clock{localMidnight(2026, 12, 16) + 10h};
    std::vector<std::string> reports;
    ConsoleGate gate{clock, [this](std::string_view report) { reports.emplace_back(report); },
                     ConsoleGate::Limits{.linesPerSecond = 10, .bytesPerDay = 1'000}};

    // Offers `count` lines of `text` spread evenly over `span`; returns how many went through.
    int offer(int count, std::chrono::milliseconds span, std::string_view text = "line") {
        int admitted = 0;
        for (int i = 0; i < count; ++i) {
            if (gate.admit(text)) ++admitted;
            clock.advance(span / count);
        }
        return admitted;
    }
};

TEST_F(ConsoleGateTest, AFloodIsCutToTheRateAndReportedOnceWhenItStops) {
    EXPECT_EQ(offer(10, 900ms), 10);  // within the rate: nothing held back
    clock.advance(100ms);
    EXPECT_EQ(offer(1'000, 5s), 50);  // ten a second for five seconds
    EXPECT_TRUE(reports.empty()) << "reported while the flood went on";
    EXPECT_EQ(gate.unreported(), 950u);
    clock.advance(2s);
    EXPECT_EQ(reports, std::vector<std::string>{"950 lines dropped"});
    EXPECT_EQ(clock.pendingTimers(), 0u);

    // A single drop reads in the singular; lines flow again afterwards.
    clock.advance(1s);
    EXPECT_EQ(offer(11, 10ms), 10);
    clock.advance(3s);
    EXPECT_EQ(reports.back(), "1 line dropped");
    EXPECT_TRUE(gate.admit("again"));
}

TEST_F(ConsoleGateTest, AFloodThatNeverStopsIsReportedOnceAMinute) {
    const int admitted = offer(5'000, 150s);
    ASSERT_EQ(reports.size(), 2u);  // 60 s and 120 s after the first drop
    clock.advance(3s);
    ASSERT_EQ(reports.size(), 3u);  // and once it stopped
    std::size_t droppedReported = 0;
    for (const auto& r : reports) droppedReported += std::stoul(r);
    EXPECT_EQ(droppedReported + static_cast<std::size_t>(admitted), 5'000u);
    EXPECT_LE(admitted, 10 * 150);
}

TEST_F(ConsoleGateTest, TheDailyBudgetHoldsUntilTheNextLocalDay) {
    const std::string line(99, 'x');  // 100 bytes with its line feed
    EXPECT_EQ(offer(10, 10s, line), 10);
    EXPECT_FALSE(gate.admit("x")) << "the day's 1,000 bytes are spent";
    EXPECT_EQ(offer(5, 500ms, line), 0);
    clock.advance(2s);
    EXPECT_EQ(reports, std::vector<std::string>{"6 lines dropped"});
    // A line larger than the whole budget never goes through, even on a fresh day.
    clock.set(localMidnight(2026, 12, 17) + 1s);
    EXPECT_FALSE(gate.admit(std::string(1'000, 'y')));
    EXPECT_TRUE(gate.admit(line));
}

}  // namespace
}  // namespace velquin
