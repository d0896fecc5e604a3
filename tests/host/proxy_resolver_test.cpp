/*
 * Looks up proxies through the resolver's channel, both on the main context and on the resolver's
 * own thread, with the proxy environment variables fixed by the test. A reply may come from
 * another thread, so it goes into an Answer, which the test waits on with a time limit. For the
 * main context the waiting test must also run GLib's main loop itself, or the reply would not be
 * delivered.
 */
#include "host/platform/proxy_resolver.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "core/host_protocol.hpp"

namespace velquin::host {
namespace {

using namespace std::chrono_literals;

// GLib's resolver reads the proxy variables outside a desktop session; each test names its own.
struct ProxyVariables {
    ProxyVariables() {
        ::unsetenv("XDG_CURRENT_DESKTOP");
        ::setenv("http_proxy", "http://127.0.0.1:3128", 1);
        ::setenv("no_proxy", "skip.test", 1);
    }
    // The variables belong to the whole process, so they are cleared here to keep them from
    // reaching later tests.
    ~ProxyVariables() {
        ::unsetenv("http_proxy");
        ::unsetenv("no_proxy");
    }
};

// One call's answer, handed over from whichever thread replies.
struct Answer {
    std::mutex mutex;
    std::condition_variable arrived;
    std::optional<MethodResult> result;

    Poster poster() {
        return [](std::function<void()> fn) { fn(); };
    }
    // The callback keeps a pointer to this Answer, which therefore has to stay alive until the
    // reply is in.
    std::function<void(MethodResult)> deliver() {
        return [this](MethodResult r) {
            std::lock_guard lock(mutex);
            result = std::move(r);
            // Notifying under the lock keeps the waiter from returning, and the Answer from being
            // destroyed, before this call is made.
            arrived.notify_all();
        };
    }
    // Gives up after ten seconds. The 5 ms waits alternate with turns of the main loop; the
    // predicate also catches a reply that came before the wait began.
    bool wait(bool iterateMain) {
        for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
            // Runs before the lock is taken: a reply dispatched here locks the same mutex on this
            // same thread and would deadlock otherwise. FALSE keeps the iteration from blocking
            // when nothing is pending.
            if (iterateMain) g_main_context_iteration(nullptr, FALSE);
            std::unique_lock lock(mutex);
            if (arrived.wait_for(lock, 5ms, [this] { return result.has_value(); })) return true;
        }
        return false;
    }
};

MethodResult lookup(ProxyResolver::Context context, const std::string& method, Json args) {
    ProxyResolver resolver(context);
    ChannelEndpoint endpoint([](std::function<void()> fn) { fn(); });
    resolver.registerChannel(endpoint);
    Answer answer;
    endpoint.invoke(std::string(protocol::ProxyResolverChannel::name), method, std::move(args),
                    answer.poster(), answer.deliver());
    EXPECT_TRUE(answer.wait(context == ProxyResolver::Context::main)) << method;
    return answer.result.value_or(MethodResult::failure("no answer"));
}

TEST(ProxyResolverChannel, AnswersGlibsProxiesOnEitherContext) {
    ProxyVariables variables;
    for (auto context : {ProxyResolver::Context::main, ProxyResolver::Context::ownThread}) {
        const auto proxied = lookup(context, "lookup", Json{{"url", "http://example.test/page"}});
        ASSERT_EQ(proxied.kind, MethodResult::Kind::success) << proxied.error;
        EXPECT_EQ(proxied.value, Json::array({"http://127.0.0.1:3128"}));
        const auto direct = lookup(context, "lookup", Json{{"url", "http://skip.test/"}});
        EXPECT_EQ(direct.value, Json::array({"direct://"}));
    }
}

TEST(ProxyResolverChannel, RefusesWhatIsNotALookup) {
    // Missing, non-string and null arguments are errors of a known method; an unknown method is
    // notImplemented even with a good url.
    EXPECT_EQ(lookup(ProxyResolver::Context::ownThread, "lookup", Json::object()).kind,
              MethodResult::Kind::error);
    EXPECT_EQ(lookup(ProxyResolver::Context::ownThread, "lookup", Json{{"url", 5}}).kind,
              MethodResult::Kind::error);
    EXPECT_EQ(lookup(ProxyResolver::Context::ownThread, "lookup", nullptr).kind, MethodResult::Kind::error);
    EXPECT_EQ(lookup(ProxyResolver::Context::ownThread, "resolve", Json{{"url", "http://a.test/"}}).kind,
              MethodResult::Kind::notImplemented);
    // GLib's own refusal of a text that is not a URI is an answer too.
    EXPECT_EQ(lookup(ProxyResolver::Context::ownThread, "lookup", Json{{"url", "not a uri"}}).kind,
              MethodResult::Kind::error);
}

TEST(ProxyResolverChannel, LookupsInFlightAreAnsweredWhenTheResolverGoes) {
    ProxyVariables variables;
    // Declared outside the scope, so the callbacks still have somewhere to write while the
    // resolver is being destroyed.
    Answer answers[8];
    {
        ProxyResolver resolver(ProxyResolver::Context::ownThread);
        ChannelEndpoint endpoint([](std::function<void()> fn) { fn(); });
        resolver.registerChannel(endpoint);
        for (Answer& answer : answers)
            endpoint.invoke(std::string(protocol::ProxyResolverChannel::name), "lookup",
                            Json{{"url", "http://example.test/"}}, answer.poster(), answer.deliver());
    }
    // Only the arrival of a reply counts here, whether it is a proxy list or a failure.
    for (Answer& answer : answers) EXPECT_TRUE(answer.wait(false));
}

}  // namespace
}  // namespace velquin::host
