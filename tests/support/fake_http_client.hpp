#pragma once
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <deque>
#include <exception>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "http/http_client.hpp"

namespace velquin::test {

// An HttpClient that answers from a script, in order, and remembers what it was asked. Status
// rules are applied as the real client applies them, so a refused status comes back as a failure.
class FakeHttpClient final : public HttpClient {
  public:
    struct Asked {
        std::string method;
        std::string url;
        HttpHeaders headers;
        std::optional<std::string> header(std::string_view name) const {
            for (const auto& [n, v] : headers)
                if (n == name) return v;
            return std::nullopt;
        }
    };
    // One scripted answer: a response (its body is the file's content for a download) or a failure.
    struct Answer {
        std::optional<HttpResponse> response;
        HttpError error;
    };

    static Answer ok(long status, std::string body = {},
                     std::vector<std::pair<std::string, std::vector<std::string>>> headers = {}) {
        return Answer{HttpResponse{status, std::move(body), std::move(headers)}, {}};
    }
    static Answer failing(HttpError::Kind kind, std::string message) {
        return Answer{std::nullopt, HttpError{kind, std::move(message), 0}};
    }

    void push(Answer answer) { script_.push_back(std::move(answer)); }
    const std::vector<Asked>& asked() const { return asked_; }
    std::vector<std::string> askedUrls() const {
        std::vector<std::string> urls;
        for (const auto& a : asked_) urls.push_back(a.method + " " + a.url);
        return urls;
    }

    boost::asio::awaitable<Result> request(HttpRequest request) override {
        asked_.push_back({request.method, request.url, request.headers});
        co_return apply(next(), request.url, request.accept);
    }

    boost::asio::awaitable<Result> download(std::string url, std::filesystem::path destination,
                                            HttpHeaders headers, StatusRule accept,
                                            ProgressCallback) override {
        asked_.push_back({"GET", url, std::move(headers)});
        Result result = apply(next(), url, accept);
        if (result) {
            std::ofstream(destination, std::ios::binary) << result->body;
            result->body.clear();
        }
        co_return result;
    }

  private:
    Answer next() {
        if (script_.empty())
            return failing(HttpError::Kind::connection, "Connection failed: nothing scripted");
        Answer answer = std::move(script_.front());
        script_.pop_front();
        return answer;
    }
    static Result apply(Answer answer, const std::string& url, const StatusRule& accept) {
        if (!answer.response) return std::unexpected(answer.error);
        const long status = answer.response->status;
        if (accept && !accept(status))
            return std::unexpected(HttpError{
                HttpError::Kind::status, "HTTP status " + std::to_string(status) + " (" + url + ")", status});
        return std::move(*answer.response);
    }

    std::deque<Answer> script_;
    std::vector<Asked> asked_;
};

// Runs one coroutine of the test to its end on a loop of its own; what it throws reaches the test.
template <class T>
T runToEnd(boost::asio::awaitable<T> work) {
    boost::asio::io_context context;
    std::optional<T> out;
    boost::asio::co_spawn(context, std::move(work), [&](std::exception_ptr error, T value) {
        if (error) std::rethrow_exception(error);
        out = std::move(value);
    });
    context.run();
    return std::move(out.value());
}

inline void runToEnd(boost::asio::awaitable<void> work) {
    boost::asio::io_context context;
    boost::asio::co_spawn(context, std::move(work), [](std::exception_ptr error) {
        if (error) std::rethrow_exception(error);
    });
    context.run();
}

}  // namespace velquin::test
