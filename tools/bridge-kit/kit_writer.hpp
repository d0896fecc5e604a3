#pragma once
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "actions/error_answers.hpp"
#include "kit_actions.hpp"

namespace velquin::kit {

// One function of the kit: an action of the table with its page-side description.
struct KitFunction {
    std::string name;  // lowerCamelCase of the wire text
    const KitAction* action;
    bool answered;  // false: this client answers "Not implemented: <wire text>"
};

// The function name of a wire text: READ → read, GET_APP_VERSION → getAppVersion; a name that is
// a reserved word in JavaScript gets the word "Record" (DELETE → deleteRecord).
std::string functionName(std::string_view wireText);

// The ES module and its TypeScript declaration file.
std::string moduleText(const std::vector<KitFunction>& functions);
std::string declarationText(const std::vector<KitFunction>& functions, std::span<const ErrorAnswer> errors);

}  // namespace velquin::kit
