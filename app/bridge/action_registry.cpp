#include "bridge/action_registry.hpp"

#include <algorithm>

namespace velquin {

Json failureResult(std::string_view error) {
    Json result = Json::object();
    result["success"] = false;
    result["error"] = error;
    return result;
}

void ActionRegistry::set(std::string_view wireText, ActionInput input, ActionHandler handler,
                         bool implemented) {
    Entry entry{wireText, input, std::move(handler), implemented};
    if (const auto it = std::ranges::find(entries_, wireText, &Entry::wireText); it != entries_.end())
        *it = std::move(entry);
    else
        entries_.push_back(std::move(entry));
}

const ActionRegistry::Entry* ActionRegistry::find(std::string_view wireText) const {
    const auto it = std::ranges::find(entries_, wireText, &Entry::wireText);
    return it == entries_.end() ? nullptr : &*it;
}

}  // namespace velquin
