#pragma once
#include <functional>
#include <vector>

#include "core/first_completion.hpp"
#include "support/fake_http_client.hpp"

namespace velquin::test {

// A network that takes requests and says nothing: while `holding`, each request waits until the
// test releases it (then `script` answers it, in order) or its task is cancelled, like a peer
// that accepts the connection and never answers. Logic thread only.
class HeldHttpClient final : public HttpClient {
  public:
    explicit HeldHttpClient(FakeHttpClient& script) : script_(script) {}

    bool holding = true;

    // Requests waiting for an answer.
    std::size_t held() const { return waiting_.size(); }
    // Lets every waiting request go on to its scripted answer.
    void releaseAll() {
        auto waiting = std::move(waiting_);
        waiting_.clear();
        for (auto& go : waiting) go();
    }

    boost::asio::awaitable<Result> request(HttpRequest request) override {
        co_await hold();
        co_return co_await script_.request(std::move(request));
    }
    boost::asio::awaitable<Result> download(std::string url, std::filesystem::path destination,
                                            HttpHeaders headers, StatusRule accept,
                                            ProgressCallback progress) override {
        co_await hold();
        co_return co_await script_.download(std::move(url), std::move(destination), std::move(headers),
                                            std::move(accept), std::move(progress));
    }

  private:
    boost::asio::awaitable<void> hold() {
        if (!holding) co_return;
        // A cancelled wait leaves its completion behind; calling it later does nothing.
        co_await firstCompletion<void>([this](Completion<void> go) { waiting_.push_back(std::move(go)); });
    }

    FakeHttpClient& script_;
    std::vector<std::function<void()>> waiting_;
};

}  // namespace velquin::test
