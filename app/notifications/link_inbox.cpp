/*
 * Filters links from the host and passes them to the page that is listening, or holds one until a
 * page is. A link goes through receive, where refusal checks it before it can reach the sink or
 * kept_, so listen can hand over the kept link unchecked.
 */
#include "notifications/link_inbox.hpp"

#include <algorithm>

#include "core/ascii.hpp"
#include "core/host_protocol.hpp"
#include "core/utf8.hpp"
#include "log/url_redaction.hpp"
#include "velquin/build_config.hpp"

namespace velquin {

namespace {

// Why a link is not one the page gets, or empty.
std::string refusal(const std::string& url) {
    const std::string_view scheme = build::urlScheme;
    // A link of exactly 32768 bytes passes this check. Being first, it spares the later scans an
    // oversized text.
    if (url.size() > linkLimit) return "longer than " + std::to_string(linkLimit) + " bytes";
    // The size test makes the index of the colon valid. Only the link's scheme is lowered, so the
    // build's must be in lower case already.
    if (url.size() <= scheme.size() || url[scheme.size()] != ':' ||
        asciiLower(std::string_view(url).substr(0, scheme.size())) != scheme)
        return "not a " + std::string(scheme) + ": link";
    if (!isValidUtf8(url)) return "not UTF-8 text";
    if (std::any_of(url.begin(), url.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
        return "control characters in it";
    return {};
}

}  // namespace

void LinkInbox::attach(ChannelEndpoint& library) {
    wire::MessageTable<protocol::LinksChannel> table;
    table.on<protocol::LinkOpened>([this](protocol::LinkOpened opened, auto done) {
        done();
        receive(opened.url);
    });
    std::move(table).serve(library);
}

Json LinkInbox::eventOf(const std::string& url) {
    return Json{{"action", linkOpenedEvent}, {"payload", Json{{"url", url}}}};
}

void LinkInbox::receive(const std::string& url) {
    if (const std::string why = refusal(url); !why.empty()) {
        // The cut at 200 bytes may split a character, and a refused link may not be UTF-8 at all,
        // hence lossyUtf8.
        log_.warn("Link refused (" + why + "): " + redactUrl(lossyUtf8(url.substr(0, 200))));
        return;
    }
    if (listening()) {
        log_.info("Link opened, handed to the page: " + redactUrl(url));
        sink_(eventOf(url));
        return;
    }
    if (kept_) log_.info("Link dropped for a newer one: " + redactUrl(*kept_));
    log_.info("Link opened, kept until the page takes links: " + redactUrl(url));
    kept_ = url;
}

bool LinkInbox::listen(std::weak_ptr<const void> page, EventSink sink) {
    // Neither pointer ordering before the other means both share one owner, which identifies the
    // page without locking it.
    if (listening() && !page_.owner_before(page) && !page.owner_before(page_)) return false;
    page_ = std::move(page);
    sink_ = std::move(sink);
    if (kept_) {
        log_.info("Kept link handed to the page: " + redactUrl(*kept_));
        sink_(eventOf(*kept_));
        kept_.reset();
    }
    return true;
}

}  // namespace velquin
