#include "bridge/delivery_script.hpp"

namespace velquin {

std::string deliveryScript(const Json& value, const std::vector<EventTarget>& targets) {
    // JSON text is a valid script expression, so it goes in unchanged. Invalid UTF-8 in a value
    // cannot come from the page (its JSON was parsed) but is replaced rather than thrown on.
    const auto json = [](const Json& v) { return v.dump(-1, ' ', false, Json::error_handler_t::replace); };
    const std::string j = json(value);
    Json pairs = Json::array();
    for (const auto& target : targets) pairs.push_back(Json::array({target.origin, target.pathPrefix}));
    std::string script;
    script.append("if (")
        .append(json(pairs))
        .append(".some(([o, p]) => location.origin === o && location.pathname.startsWith(p))) {\n");
    script.append("        if (window.SdkReceiveMessage) {\n          window.SdkReceiveMessage(");
    script.append(j).append(");\n        } else {\n          window.postMessage(");
    script.append(j).append(", location.origin);\n        }\n      }\n");
    return script;
}

}  // namespace velquin
