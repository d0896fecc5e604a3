#include "bridge/delivery_script.hpp"

namespace velquin {

std::string deliveryScript(const Json& value) {
    // JSON text is a valid script expression, so it goes in unchanged. Invalid UTF-8 in a value
    // cannot come from the page (its JSON was parsed) but is replaced rather than thrown on.
    const std::string j = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    std::string script;
    script.append("        if (window.").append("SdkReceiveMessage").append(") {\n          window.");
    script.append("SdkReceiveMessage")
        .append("(")
        .append(j)
        .append(");\n        } else {\n          window.postMessage(");
    script.append(j).append(", '*');\n        }\n      ");
    return script;
}

}  // namespace velquin
