#pragma once
#include <optional>
#include <vector>

#include "notifications/notifier.hpp"

namespace velquin::test {

// A desktop notification service that records what it is asked and answers as scripted; the
// test plays the user's responses through respond().
struct FakeNotifier : Notifier {
    int initialised = 0;
    std::vector<Notification> shown;
    std::optional<NotificationError> refuse;  // every call's answer while set
    std::optional<bool> permission;
    bool reachesUser = true;
    ResponseHandler handler;

    Outcome<void> initialise(ResponseHandler onResponse) override {
        ++initialised;
        if (refuse) co_return std::unexpected(*refuse);
        handler = std::move(onResponse);
        co_return std::expected<void, NotificationError>();
    }
    Outcome<void> show(const Notification& notification) override {
        if (refuse) co_return std::unexpected(*refuse);
        shown.push_back(notification);
        co_return std::expected<void, NotificationError>();
    }
    Outcome<std::optional<bool>> requestPermission() override {
        if (refuse) co_return std::unexpected(*refuse);
        co_return permission;
    }
    boost::asio::awaitable<bool> available() override { co_return reachesUser; }

    void respond(NotificationResponse response) {
        if (handler) handler(response);
    }
};

}  // namespace velquin::test
