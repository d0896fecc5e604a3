#include "core/task_group.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/system/system_error.hpp>
#include <map>
#include <utility>
#include <vector>

namespace velquin {

namespace asio = boost::asio;

struct TaskGroup::State {
    std::function<void(std::exception_ptr)> onError;
    struct Task {
        asio::cancellation_signal signal;
        bool started = false;
        bool cancelled = false;
    };
    // Shared with the task's completion, which keeps the signal alive as long as co_spawn may
    // touch it, also once the group is gone.
    std::map<std::size_t, std::shared_ptr<Task>> tasks;
    std::size_t nextId = 0;
    bool closed = false;
    std::function<void()> whenEmpty;
};

namespace {

bool isCancellation(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const boost::system::system_error& e) {
        return e.code() == asio::error::operation_aborted;
    } catch (...) {
        return false;
    }
}

}  // namespace

// The task as the group spawns it: it runs only if the group still wants it when its first step
// comes. A task cancelled before that is never signalled (cancelAll), because some Boost
// releases (1.83) take that first step outside the part of co_spawn that hands errors to the
// completion, and the cancellation would escape from the loop's run() instead.
asio::awaitable<void> TaskGroup::startTask(std::weak_ptr<State> weak, std::size_t id,
                                           asio::awaitable<void> task) {
    {
        const auto state = weak.lock();
        if (!state) co_return;
        const auto it = state->tasks.find(id);
        if (it == state->tasks.end() || it->second->cancelled) co_return;
        it->second->started = true;
    }
    co_await std::move(task);
}

// Runs once the task's coroutine has returned, its locals destroyed.
void TaskGroup::taskEnded(State& state, std::size_t id, std::exception_ptr error,
                          const asio::any_io_executor& executor) {
    auto it = state.tasks.find(id);
    const bool cancelled = it != state.tasks.end() && it->second->cancelled;
    if (it != state.tasks.end()) state.tasks.erase(it);
    if (error && !(cancelled && isCancellation(error)) && state.onError) state.onError(error);
    if (state.tasks.empty() && state.whenEmpty) asio::post(executor, std::exchange(state.whenEmpty, nullptr));
}

TaskGroup::TaskGroup(asio::any_io_executor executor, std::function<void(std::exception_ptr)> onError)
    : executor_(std::move(executor)), state_(std::make_shared<State>()) {
    state_->onError = std::move(onError);
}

TaskGroup::~TaskGroup() {
    cancelAll();
}

bool TaskGroup::spawn(asio::awaitable<void> task) {
    if (state_->closed) return false;
    const auto id = state_->nextId++;
    auto entry = std::make_shared<State::Task>();
    state_->tasks.emplace(id, entry);
    // The completion holds the state weakly: a task may end after its group is gone.
    std::weak_ptr<State> weak = state_;
    auto& signal = entry->signal;
    asio::co_spawn(executor_, startTask(weak, id, std::move(task)),
                   asio::bind_cancellation_slot(signal.slot(), [weak, id, entry = std::move(entry),
                                                                ex = executor_](std::exception_ptr error) {
                       // The coroutine's frame may still reference the signal while this runs;
                       // it goes once the handler has returned.
                       asio::post(ex, [entry] {});
                       if (auto state = weak.lock()) taskEnded(*state, id, error, ex);
                   }));
    return true;
}

void TaskGroup::cancelAll() {
    // Emitting may complete a task synchronously and erase it, so walk a snapshot of the ids.
    std::vector<std::size_t> ids;
    for (auto& [id, task] : state_->tasks) ids.push_back(id);
    for (auto id : ids) {
        auto it = state_->tasks.find(id);
        if (it == state_->tasks.end()) continue;
        it->second->cancelled = true;
        if (it->second->started) it->second->signal.emit(asio::cancellation_type::all);
    }
}

void TaskGroup::shutdown(std::function<void()> done) {
    state_->closed = true;
    if (state_->tasks.empty()) {
        asio::post(executor_, std::move(done));
        return;
    }
    state_->whenEmpty = std::move(done);
    cancelAll();
}

std::size_t TaskGroup::running() const {
    return state_->tasks.size();
}

}  // namespace velquin
