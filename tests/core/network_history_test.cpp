#include "core/network_history.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <fstream>

#include "core/network_budget.hpp"
#include "support/manual_clock.hpp"
#include "support/temp_dir.hpp"

namespace velquin {
namespace {

using std::chrono::milliseconds;

struct NetworkHistoryTest : ::testing::Test {
    test::TempDir dir;
    std::filesystem::path file = dir / "network-history.json";

    void write(const std::string& text) { std::ofstream(file) << text; }
};

// The wait a start gets from what earlier starts saw.
TEST_F(NetworkHistoryTest, BudgetFollowsTheSlowestRecentAnswer) {
    struct Case {
        std::vector<int> answers;
        int expected;
    };
    const Case cases[] = {
        {{}, 3000},           // nothing learnt: the longest
        {{40, 60, 30}, 500},  // a fast network: never below the shortest
        {{100, 400}, 1200},   // three times the slowest
        {{2500}, 3000},       // never above the longest
    };
    for (const auto& c : cases) {
        std::filesystem::remove(file);
        NetworkHistory history{file};
        for (int answer : c.answers) history.answered(milliseconds(answer));
        EXPECT_EQ(history.budget(), milliseconds(c.expected)) << c.answers.size() << " answers";
        EXPECT_EQ(NetworkHistory{file}.budget(), milliseconds(c.expected)) << "read back";
    }
}

TEST_F(NetworkHistoryTest, SilenceShortensTheNextWaitUntilTheNetworkAnswersAgain) {
    {
        NetworkHistory history{file};
        history.answered(milliseconds(300));
        history.silent();
    }
    NetworkHistory next{file};
    EXPECT_EQ(next.budget(), milliseconds(500));
    // A background check that ends after its connect time-out is no answer to wait for.
    next.answered(milliseconds(10000));
    EXPECT_EQ(NetworkHistory{file}.budget(), milliseconds(500));
    // A slow answer in the background after the short wait ran out: the next start waits for it.
    next.answered(milliseconds(800));
    EXPECT_EQ(NetworkHistory{file}.budget(), milliseconds(2400));
}

TEST_F(NetworkHistoryTest, OnlyRecentAnswersCount) {
    NetworkHistory history{file, {.kept = 2}};
    history.answered(milliseconds(900));
    history.answered(milliseconds(100));
    history.answered(milliseconds(100));
    EXPECT_EQ(history.budget(), milliseconds(500));
}

TEST_F(NetworkHistoryTest, ADamagedFileMeansTheDefaultWait) {
    const std::string texts[] = {"",
                                 "not json",
                                 "[1,2]",
                                 R"({"answersMs":"fast","silent":1})",
                                 R"({"answersMs":[-5,1.5,"x"]})",
                                 std::string(8192, ' ') + R"({"silent":true})"};
    for (const auto& text : texts) {
        write(text);
        EXPECT_EQ(NetworkHistory{file}.budget(), milliseconds(3000)) << text.substr(0, 40);
    }
    std::filesystem::remove(file);
    std::filesystem::create_directory(file);
    NetworkHistory history{file};
    EXPECT_EQ(history.budget(), milliseconds(3000));
    history.silent();  // cannot be written: nothing more than the default next time
}

// The budget feeds the history with what the run sees: an answer within the wait and its time,
// a wait that ran out, and the answer that came back later in the background.
TEST_F(NetworkHistoryTest, TheBudgetRecordsAnswersAndSilence) {
    test::ManualClock clock{std::chrono::system_clock::time_point{} + std::chrono::hours(1)};
    boost::asio::io_context context;
    TaskGroup tasks{context.get_executor(), [](std::exception_ptr e) { std::rethrow_exception(e); }};
    std::function<void()> wake;
    const auto waitOnce = [&](NetworkBudget& budget, std::optional<bool>& woken) {
        boost::asio::co_spawn(context, budget.wait(wake), [&](std::exception_ptr e, bool w) {
            if (e) std::rethrow_exception(e);
            woken = w;
        });
        context.poll();
        context.restart();
    };
    {
        NetworkHistory history{file};
        NetworkBudget budget{clock, tasks, history};
        EXPECT_EQ(budget.budget(), milliseconds(3000));
        std::optional<bool> woken;
        waitOnce(budget, woken);
        clock.advance(milliseconds(150));
        wake();
        context.poll();
        context.restart();
        EXPECT_EQ(woken, true);
    }
    EXPECT_EQ(NetworkHistory{file}.budget(), milliseconds(500));  // 3 × 150 ms, raised to the shortest
    {
        NetworkHistory history{file, {.shortest = milliseconds(100)}};
        NetworkBudget budget{clock, tasks, history};
        EXPECT_EQ(budget.budget(), milliseconds(450));
        std::optional<bool> woken;
        waitOnce(budget, woken);
        clock.advance(milliseconds(450));
        context.poll();
        context.restart();
        EXPECT_EQ(woken, false);
        EXPECT_EQ(NetworkHistory(file, {.shortest = milliseconds(100)}).budget(), milliseconds(100));
        clock.advance(milliseconds(550));
        budget.answered();  // a second after the wait began
    }
    EXPECT_EQ(NetworkHistory{file}.budget(), milliseconds(3000));
}

}  // namespace
}  // namespace velquin
