#include "core/console.hpp"

#include <cstdio>
#include <mutex>
#include <shared_mutex>
#include <string>

namespace velquin::console {
namespace {

std::function<void(std::string_view)>& mirrorSlot() {
    static std::function<void(std::string_view)> mirror;
    return mirror;
}

// Printing threads (GTK's and WebKit's among them) call the mirror under a shared lock, so that
// removing it waits for calls in flight instead of pulling it from under them.
std::shared_mutex& mirrorMutex() {
    static std::shared_mutex m;
    return m;
}

std::mutex& writeMutex() {
    static std::mutex m;
    return m;
}

}  // namespace

void printRaw(std::string_view text) {
    // One write per line so that lines from several threads do not interleave.
    std::string line(text);
    line.push_back('\n');
    std::lock_guard lock(writeMutex());
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

void print(std::string_view text) {
    printRaw(text);
    std::shared_lock lock(mirrorMutex());
    if (auto& mirror = mirrorSlot()) mirror(text);
}

bool printMirrored(std::string_view text) {
    std::shared_lock lock(mirrorMutex());
    auto& mirror = mirrorSlot();
    if (!mirror) return false;
    printRaw(text);
    mirror(text);
    return true;
}

void setMirror(std::function<void(std::string_view)> mirror) {
    std::unique_lock lock(mirrorMutex());
    mirrorSlot() = std::move(mirror);
}

}  // namespace velquin::console
