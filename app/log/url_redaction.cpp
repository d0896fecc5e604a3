#include "log/url_redaction.hpp"

namespace velquin {

namespace {

constexpr std::string_view hidden = "…";

void appendQuery(std::string& out, std::string_view query) {
    bool first = true;
    while (true) {
        const auto end = query.find('&');
        const std::string_view item = query.substr(0, end);
        if (!first) out.push_back('&');
        first = false;
        if (const auto equals = item.find('='); equals != std::string_view::npos)
            out.append(item.substr(0, equals + 1)).append(hidden);
        else if (!item.empty())
            out.append(hidden);
        if (end == std::string_view::npos) break;
        query.remove_prefix(end + 1);
    }
}

}  // namespace

std::string redactUrl(std::string_view url) {
    std::string out;
    out.reserve(url.size());
    const auto fragment = url.find('#');
    std::string_view rest = url.substr(0, fragment);
    const auto queryStart = rest.find('?');
    std::string_view head = rest.substr(0, queryStart);

    // "scheme://user:password@host/...": the user information goes.
    if (const auto scheme = head.find("://"); scheme != std::string_view::npos) {
        const auto authorityStart = scheme + 3;
        const auto authorityEnd = head.find('/', authorityStart);
        const std::string_view authority = head.substr(authorityStart, authorityEnd - authorityStart);
        if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
            out.append(head.substr(0, authorityStart)).append(hidden).append(authority.substr(at));
            head.remove_prefix(authorityStart + authority.size());
        }
    }
    out.append(head);
    if (queryStart != std::string_view::npos) {
        out.push_back('?');
        appendQuery(out, rest.substr(queryStart + 1));
    }
    if (fragment != std::string_view::npos) out.append("#").append(hidden);
    return out;
}

}  // namespace velquin
