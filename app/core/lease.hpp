#pragma once
#include <memory>

namespace velquin {

// The one answer to "is my target still there?" for callbacks that may run after their target
// is gone (a reply from the other thread, a posted turn of the loop, a GLib signal). The target
// holds a Lease; each callback holds a Lease::Token taken from it and checks it before touching
// the target. Tokens are checked on the thread that owns the target.
class Lease {
  public:
    class Token {
      public:
        Token() = default;
        // Whether the lease's owner still exists.
        explicit operator bool() const { return !held_.expired(); }

      private:
        friend class Lease;
        explicit Token(std::weak_ptr<const char> held) : held_(std::move(held)) {}
        std::weak_ptr<const char> held_;
    };

    Lease() = default;
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

    Token token() const { return Token(held_); }
    // Ends the lease before the owner's destruction (its tokens read false from now on).
    void end() { held_.reset(); }

  private:
    std::shared_ptr<const char> held_ = std::make_shared<const char>('\0');
};

}  // namespace velquin
