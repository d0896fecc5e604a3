#pragma once
#include <memory>
#include <mutex>
#include <shared_mutex>

namespace velquin {

// The one answer to "is my target still there?" for callbacks that may run after their target
// is gone: a reply from the other thread, a posted turn of a loop, a GLib signal or idle source.
// The target owns a Lease; each such callback holds a Token taken from it.
//
// On the target's own thread, `token.get()` is enough: the lease cannot end while a callback of
// that thread runs. From any other thread, `token.lock()` keeps the target for the guard's life,
// and ending the lease waits until no guard is held; so a thread never ends a lease while it
// holds one of its guards.
template <class T>
class Lease {
    struct State {
        std::shared_mutex mutex;
        T* target;
    };

  public:
    class Token;

    // Holds the target for another thread while it lives; false once the lease has ended.
    class Guard {
      public:
        explicit operator bool() const { return target_ != nullptr; }
        T* get() const { return target_; }
        T* operator->() const { return target_; }
        T& operator*() const { return *target_; }

      private:
        friend class Token;
        Guard() = default;
        explicit Guard(std::shared_ptr<State> state) : state_(std::move(state)), lock_(state_->mutex) {
            target_ = state_->target;
        }
        std::shared_ptr<State> state_;
        std::shared_lock<std::shared_mutex> lock_;
        T* target_ = nullptr;
    };

    class Token {
      public:
        Token() = default;
        // The target's thread only: the target, or nullptr once the lease has ended.
        T* get() const {
            const auto state = state_.lock();
            return state ? state->target : nullptr;
        }
        // Any thread.
        Guard lock() const {
            auto state = state_.lock();
            return state ? Guard(std::move(state)) : Guard();
        }

      private:
        friend class Lease;
        explicit Token(std::weak_ptr<State> state) : state_(std::move(state)) {}
        std::weak_ptr<State> state_;
    };

    explicit Lease(T& target) : state_(std::make_shared<State>()) { state_->target = &target; }
    ~Lease() { end(); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

    // The owner's thread (tokens themselves may be copied to and used on any thread).
    Token token() const { return Token(state_); }
    // The lease as an identity that expires when it ends: for keeping something per target
    // without naming the target's type.
    std::weak_ptr<const void> identity() const { return state_; }

    // Ends the lease before the target's destruction: tokens yield nothing from now on. Waits for
    // the guards other threads hold. The owner's thread.
    void end() {
        if (!state_) return;
        {
            std::unique_lock lock(state_->mutex);
            state_->target = nullptr;
        }
        state_.reset();
    }
    bool ended() const { return !state_; }

  private:
    std::shared_ptr<State> state_;
};

}  // namespace velquin
