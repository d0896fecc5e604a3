#include "log/log_format.hpp"

#include <cstdio>

#include "core/local_time.hpp"
#include "core/utf8.hpp"
#include "log/log_escape.hpp"

namespace velquin {

std::string_view levelTag(LogLevel level) {
    switch (level) {
        case LogLevel::debug:
            return "DBG";
        case LogLevel::info:
            return "INF";
        case LogLevel::success:
            return "OK ";
        case LogLevel::warn:
            return "WRN";
        case LogLevel::error:
            return "ERR";
    }
    return "???";
}

std::string timeStamp(std::chrono::system_clock::time_point at) {
    const std::tm tm = localTm(at);
    const auto sinceEpoch = at.time_since_epoch();
    auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count() % 1000;
    if (millis < 0) millis += 1000;
    char text[48];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", tm.tm_hour, tm.tm_min, tm.tm_sec,
                  static_cast<int>(millis));
    return text;
}

std::string dateKey(std::chrono::system_clock::time_point at) {
    const std::tm tm = localTm(at);
    char text[32];
    std::snprintf(text, sizeof text, "%02d%02d%02d", (tm.tm_year + 1900) % 100, tm.tm_mon + 1, tm.tm_mday);
    return text;
}

namespace {

bool plainAscii(unsigned char c) {
    return c >= 0x20 && c < 0x7f;
}

void appendHex(std::string& out, const char* prefix, unsigned value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%s%0*X", prefix, digits, value);
    out.append(text);
}

// The code point of the well-formed sequence of `length` bytes at `p`.
unsigned codePoint(const unsigned char* p, int length) {
    if (length == 2) return (p[0] & 0x1Fu) << 6 | (p[1] & 0x3Fu);
    if (length == 3) return (p[0] & 0x0Fu) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);
    return (p[0] & 0x07u) << 18 | (p[1] & 0x3Fu) << 12 | (p[2] & 0x3Fu) << 6 | (p[3] & 0x3Fu);
}

// Viewers and editors break lines at NEL, LINE SEPARATOR and PARAGRAPH SEPARATOR as well.
bool breaksLines(unsigned cp) {
    return (cp >= 0x80 && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029;
}

void appendEscaped(std::string& out, std::string_view text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = bytes[i];
        if (plainAscii(c)) {
            out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        if (c == '\n' || c == '\r' || c == '\t') {
            out.append(c == '\n' ? "\\n" : c == '\r' ? "\\r" : "\\t");
            ++i;
            continue;
        }
        const int length = c < 0x80 ? 0 : utf8SequenceLength(text, i);
        if (length == 0) {  // a control character, DEL or a byte that is not UTF-8
            appendHex(out, "\\x", c, 2);
            ++i;
            continue;
        }
        const unsigned cp = codePoint(bytes + i, length);
        if (breaksLines(cp))
            appendHex(out, "\\u", cp, 4);
        else
            out.append(text.substr(i, static_cast<std::size_t>(length)));
        i += static_cast<std::size_t>(length);
    }
}

// Each frame of a stack trace on a line of its own, indented: readable, and never a line start.
void appendStack(std::string& out, std::string_view stack) {
    while (!stack.empty()) {
        const auto end = stack.find('\n');
        std::string_view frame = stack.substr(0, end);
        if (frame.ends_with('\r')) frame.remove_suffix(1);
        out.append("\n    ");
        appendEscaped(out, frame);
        if (end == std::string_view::npos) break;
        stack.remove_prefix(end + 1);
    }
}

}  // namespace

std::string escapeLogText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    appendEscaped(out, text);
    return out;
}

std::string levelLine(std::chrono::system_clock::time_point at, std::string_view tag, LogLevel level,
                      std::string_view message) {
    std::string line = timeStamp(at);
    line.reserve(line.size() + tag.size() + message.size() + 8);
    line.append(" ");
    appendEscaped(line, tag);
    line.append(" [").append(levelTag(level)).append("] ");
    appendEscaped(line, message);
    return line;
}

std::string sectionLine(std::chrono::system_clock::time_point at, std::string_view tag,
                        std::string_view title) {
    std::string line = timeStamp(at);
    line.append(" --- ");
    appendEscaped(line, tag);
    line.append(": ");
    appendEscaped(line, title);
    line.append(" ---");
    return line;
}

std::string consoleMirrorLine(std::chrono::system_clock::time_point at, std::string_view printed) {
    std::string line = timeStamp(at) + " Console [PRN] ";
    appendEscaped(line, stripAnsiColours(printed));
    return line;
}

std::string errorReportLine(std::chrono::system_clock::time_point at, std::string_view label,
                            std::string_view error, std::string_view stack) {
    std::string line = timeStamp(at);
    line.append(" ");
    appendEscaped(line, label);
    line.append(" [ERR] ");
    appendEscaped(line, error);
    appendStack(line, stack);
    return line;
}

std::string errorEchoLine(std::string_view label, std::string_view error, std::string_view stack) {
    // The terminal would act on escape sequences: the echo is escaped like the line.
    std::string line = "✗ ";
    appendEscaped(line, label);
    line.append(" [ERR] ");
    appendEscaped(line, error);
    appendStack(line, stack);
    return line;
}

std::string stripAnsiColours(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
            size_t j = i + 2;
            while (j < text.size() && ((text[j] >= '0' && text[j] <= '9') || text[j] == ';')) ++j;
            if (j < text.size() && text[j] == 'm') {
                i = j + 1;
                continue;
            }
        }
        out.push_back(text[i++]);
    }
    return out;
}

}  // namespace velquin
