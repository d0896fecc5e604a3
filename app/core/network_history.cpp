#include "core/network_history.hpp"

#include <algorithm>

#include "core/atomic_file.hpp"
#include "core/json.hpp"
#include "core/own_file.hpp"

namespace velquin {
namespace {

// The file is a handful of numbers; anything larger is not ours.
constexpr std::size_t maxFileBytes = 4096;

}  // namespace

NetworkHistory::NetworkHistory(std::filesystem::path file, Limits limits)
    : file_(std::move(file)), limits_(limits) {
    auto text = readOwnFile(file_, maxFileBytes);
    if (!text) return;
    auto json = parseJson(*text);
    if (!json || !json->is_object()) return;
    if (const Json* answers = presentValue(*json, "answersMs"); answers != nullptr && answers->is_array()) {
        for (const Json& value : *answers) {
            if (!value.is_number_unsigned()) continue;
            const auto ms = std::min<std::uint64_t>(value.get<std::uint64_t>(), 3'600'000);
            answers_.emplace_back(static_cast<std::int64_t>(ms));
            if (answers_.size() > limits_.kept) answers_.pop_front();
        }
    }
    if (const Json* silent = presentValue(*json, "silent"); silent != nullptr && silent->is_boolean())
        silent_ = silent->get<bool>();
}

std::chrono::milliseconds NetworkHistory::budget() const {
    if (silent_) return limits_.shortest;
    if (answers_.empty()) return limits_.longest;
    const auto slowest = *std::max_element(answers_.begin(), answers_.end());
    return std::clamp(slowest * limits_.factor, limits_.shortest, limits_.longest);
}

void NetworkHistory::answered(std::chrono::milliseconds after) {
    // A check that ends only after the longest wait could not have been waited for, and a
    // connect time-out in the background ends the same way: both say the network is silent.
    if (after > limits_.longest) return silent();
    answers_.push_back(std::max(after, std::chrono::milliseconds{0}));
    while (answers_.size() > limits_.kept) answers_.pop_front();
    silent_ = false;
    save();
}

void NetworkHistory::silent() {
    silent_ = true;
    save();
}

// A lost write costs one start the default wait, nothing more: its failure is not reported.
void NetworkHistory::save() const {
    Json answers = Json::array();
    for (const auto answer : answers_) answers.push_back(answer.count());
    const Json json{{"answersMs", answers}, {"silent", silent_}};
    (void)writeFileAtomically(file_, json.dump());
}

}  // namespace velquin
