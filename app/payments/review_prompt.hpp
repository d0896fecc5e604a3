#pragma once
#include <boost/asio/awaitable.hpp>

#include "payments/purchase_store.hpp"

namespace velquin {

// The system's rating prompt. Logic thread only.
class ReviewPrompt {
  public:
    virtual ~ReviewPrompt() = default;
    virtual boost::asio::awaitable<StoreResult<bool>> available() = 0;
    // Whether the system then shows a prompt is not reported.
    virtual boost::asio::awaitable<StoreResult<void>> request() = 0;
};

// A desktop without a rating prompt.
class UnavailableReviewPrompt final : public ReviewPrompt {
  public:
    boost::asio::awaitable<StoreResult<bool>> available() override { co_return false; }
    boost::asio::awaitable<StoreResult<void>> request() override {
        co_return std::unexpected(StoreError{"No review prompt on this platform"});
    }
};

}  // namespace velquin
