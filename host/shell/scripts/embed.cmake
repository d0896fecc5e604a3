# Writes the web view's scripts into a header as raw string literals.
file(READ ${PAGE} page)
file(READ ${RELAY} relay)
file(READ ${MEDIA} media)
file(WRITE ${OUT} "#pragma once\n// Generated from host/shell/scripts/*.js; do not edit.\n#include <string_view>\n\n"
     "namespace velquin::host::scripts {\n"
     "inline constexpr std::string_view bridgePage = R\"JS(${page})JS\";\n"
     "inline constexpr std::string_view bridgeRelay = R\"JS(${relay})JS\";\n"
     "inline constexpr std::string_view mediaSession = R\"JS(${media})JS\";\n"
     "}  // namespace velquin::host::scripts\n")
