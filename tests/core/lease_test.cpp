#include "core/lease.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

namespace velquin {
namespace {

struct Target {
    int calls = 0;
};

TEST(Lease, TokensSeeTheTargetUntilTheLeaseEnds) {
    Target target;
    Lease<Target>::Token copied;
    {
        Lease<Target> lease(target);
        const auto token = lease.token();
        copied = token;
        EXPECT_EQ(token.get(), &target);
        EXPECT_EQ(copied.lock().get(), &target);
        lease.end();
        EXPECT_TRUE(lease.ended());
        EXPECT_EQ(token.get(), nullptr);
        EXPECT_FALSE(token.lock());
        lease.end();  // harmless twice
    }
    EXPECT_EQ(copied.get(), nullptr);
    EXPECT_FALSE(Lease<Target>::Token().lock());
}

// Another thread uses the target through guards while the owner ends the lease and destroys
// the target: the end waits for the guard in flight, so no use touches a freed target.
TEST(Lease, EndingWaitsForTheGuardsOfOtherThreads) {
    for (int round = 0; round < 20; ++round) {
        auto target = std::make_unique<Target>();
        auto lease = std::make_unique<Lease<Target>>(*target);
        std::promise<void> using_;
        std::atomic<int> uses = 0;
        std::thread user([token = lease->token(), &using_, &uses] {
            for (int i = 0; i < 100'000; ++i) {
                auto guard = token.lock();
                if (!guard) return;
                ++guard->calls;
                if (uses.fetch_add(1) == 0) using_.set_value();
            }
        });
        using_.get_future().wait();
        lease.reset();
        target.reset();
        user.join();
        EXPECT_GT(uses.load(), 0);
    }
}

}  // namespace
}  // namespace velquin
