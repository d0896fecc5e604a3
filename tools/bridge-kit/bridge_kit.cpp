// velquin-bridge-kit OUT_DIR: writes the portal kit (velquin-bridge.js and velquin-bridge.d.ts)
// for the actions of the library's table, in the order of their descriptions. The checked-in sdk/ copy is
// compared with its output by a test, so the kit cannot fall behind the table.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "actions/action_table.hpp"
#include "actions/error_answers.hpp"
#include "bridge/action_registry.hpp"
#include "kit_writer.hpp"

namespace {

using namespace velquin;

const kit::KitAction* describe(std::string_view wireText) {
    for (const kit::KitAction& action : kit::kitActions())
        if (action.wireText == wireText) return &action;
    return nullptr;
}

// What the library says of an action: what its handler reads and whether it answers.
struct LibraryAction {
    ActionInput input;
    bool answered;  // false: "Not implemented: <wire text>"
};

std::optional<LibraryAction> libraryAction(const ActionRegistry& registry, std::string_view wireText) {
    if (const ActionRegistry::Entry* entry = registry.find(wireText))
        return LibraryAction{entry->input, entry->implemented};
    return std::nullopt;
}

void reportUndescribed(std::string_view wireText) {
    std::fprintf(stderr, "velquin-bridge-kit: %.*s has no description in tools/bridge-kit/kit_actions.cpp\n",
                 static_cast<int>(wireText.size()), wireText.data());
}
// Every action of the table once, described, in the order of the descriptions; nothing
// described that the table lacks.
bool collect(std::vector<kit::KitFunction>& functions) {
    ActionRegistry registry;
    const ActionServices unused{};  // handlers are only bound, never run
    registerActions(registry, unused);
    bool complete = true;
    for (const kit::KitAction& action : kit::kitActions()) {
        const auto library = libraryAction(registry, action.wireText);
        if (!library) {
            std::fprintf(stderr, "velquin-bridge-kit: %.*s is described but is not in the table\n",
                         static_cast<int>(action.wireText.size()), action.wireText.data());
            complete = false;
            continue;
        }
        if (library->input == ActionInput::none && action.argument != kit::KitArgument::none) {
            std::fprintf(stderr,
                         "velquin-bridge-kit: %.*s reads nothing, but its description takes an argument\n",
                         static_cast<int>(action.wireText.size()), action.wireText.data());
            complete = false;
        }
        functions.push_back({kit::functionName(action.wireText), &action, library->answered});
    }
    std::vector<std::string_view> wireTexts;
    for (const ActionRegistry::Entry& entry : registry.entries()) wireTexts.push_back(entry.wireText);
    for (std::string_view wireText : wireTexts) {
        if (describe(wireText) != nullptr) continue;
        reportUndescribed(wireText);
        complete = false;
    }
    return complete;
}

bool write(const std::filesystem::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) std::fprintf(stderr, "velquin-bridge-kit: cannot write %s\n", file.c_str());
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: velquin-bridge-kit OUT_DIR | --error-texts\n");
        return 2;
    }
    // The error table as "source<TAB>text" lines, for the checks of the README and the sources.
    if (std::string_view(argv[1]) == "--error-texts") {
        for (const ErrorAnswer& error : errorAnswers())
            std::printf("%.*s\t%.*s\n", static_cast<int>(error.source.size()), error.source.data(),
                        static_cast<int>(error.text.size()), error.text.data());
        return 0;
    }
    std::vector<kit::KitFunction> functions;
    if (!collect(functions)) return 1;
    const std::filesystem::path dir = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    const bool written = write(dir / "velquin-bridge.js", kit::moduleText(functions)) &&
                         write(dir / "velquin-bridge.d.ts", kit::declarationText(functions, errorAnswers()));
    return written ? 0 : 1;
}
