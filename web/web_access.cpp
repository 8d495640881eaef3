/*
 * Checks and converts the text that passes between the web server, its browsers and its command
 * line. ClassifyWebPath takes a request path apart: first the token, through SameSecret, then the
 * rest against the two socket paths, where IsCallNodeName vets the node, and the table of files.
 * What matches nothing keeps the default target, Forbidden. Text on its way out goes through
 * Cp437ToUtf8 first and then JsonString, which expects UTF-8. Nothing is remembered between calls.
 */
#include "web/web_access.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>

#include "console/cp437.h"

namespace varnix {

const WebFile WebFiles[] = {
    {"", "page.html", "text/html; charset=utf-8"},
    {"page.js", "page.js", "text/javascript; charset=utf-8"},
    {"page.css", "page.css", "text/css; charset=utf-8"},
    {"xterm.js", "xterm.js", "text/javascript; charset=utf-8"},
    {"xterm.css", "xterm.css", "text/css; charset=utf-8"},
};
const size_t WebFileCount = sizeof WebFiles / sizeof WebFiles[0];

namespace {

bool AllDigits(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

// Writes address only on success, so a failure leaves the caller's value unchanged and puts the
// reason in why. A bare "8037" keeps the default host; "[::1]:8037" gives host ::1 and port 8037.
bool ParseListenAddress(const std::string& text, ListenAddress& address, std::string& why) {
    ListenAddress read;
    std::string port = text;
    if (!text.empty() && text[0] == '[') {
        size_t close = text.find(']');
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') {
            why = "an IPv6 address is written [ADDRESS]:PORT";
            return false;
        }
        read.Host = text.substr(1, close - 1);
        read.Ipv6 = true;
        port = text.substr(close + 2);
    } else if (text.find(':') != std::string::npos) {
        size_t colon = text.rfind(':');
        read.Host = text.substr(0, colon);
        port = text.substr(colon + 1);
        // The split at the last colon turns "::1:8037" into host "::1"; a colon still in the host
        // means an IPv6 address without brackets, whose end cannot be told from a port.
        if (read.Host.find(':') != std::string::npos) {
            why = "an IPv6 address is written [ADDRESS]:PORT";
            return false;
        }
    }
    if (read.Host.empty() || read.Host.size() > 64 ||
        read.Host.find_first_not_of(read.Ipv6 ? "0123456789abcdefABCDEF:." : "0123456789.") !=
            std::string::npos) {
        why = "'" + read.Host + "' is no numeric address";
        return false;
    }
    // The length test runs before stol, so the number is at most 99999 and cannot overflow;
    // "70000" passes it and fails the range test.
    if (!AllDigits(port) || port.size() > 5 || std::stol(port) > 65535) {
        why = "'" + port + "' is no port number (0 to 65535)";
        return false;
    }
    read.Port = int(std::stol(port));
    address = read;
    return true;
}

std::string NewWebToken() {
    unsigned char bytes[16];
    size_t got = 0;
    while (got < sizeof bytes) {
        // getrandom may be interrupted or give fewer bytes than asked, so the loop goes on from
        // got until all 16 are there.
        ssize_t count = getrandom(bytes + got, sizeof bytes - got, 0);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return std::string();
        got += size_t(count);
    }
    std::string token;
    char hex[3];
    for (unsigned char byte : bytes) {
        std::snprintf(hex, sizeof hex, "%02x", byte);
        token += hex;
    }
    return token;
}

bool SameSecret(const std::string& given, const std::string& expected) {
    // Differences are only ORed in, so later bytes cannot undo a mismatch, and the loop covers all
    // of given without an early exit. The modulo keeps the index inside expected when given is
    // longer; unequal lengths have already set the result to 1.
    volatile unsigned char difference = given.size() == expected.size() ? 0 : 1;
    for (size_t i = 0; i < given.size(); ++i)
        difference |= uint8_t(given[i]) ^ uint8_t(expected.empty() ? 0 : expected[i % expected.size()]);
    return difference == 0 && !expected.empty();
}

bool OriginMatchesHost(const std::string& origin, const std::string& host) {
    if (host.empty()) return false;
    return origin == "http://" + host || origin == "https://" + host;
}

bool IsCallNodeName(const std::string& node) {
    // The loop refuses '/' and this line a leading '.', so neither ".." nor a longer path passes
    // as a name.
    if (node.empty() || node.size() > 64 || node[0] == '.') return false;
    for (char c : node) {
        bool fine = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_' || c == '.';
        if (!fine) return false;
    }
    return true;
}

WebRequest ClassifyWebPath(const std::string& path, const std::string& token) {
    WebRequest request;
    if (path.size() < 2 || path[0] != '/') return request;
    size_t slash = path.find('/', 1);
    if (slash == std::string::npos) return request;
    if (!SameSecret(path.substr(1, slash - 1), token)) return request;
    std::string rest = path.substr(slash + 1);
    if (rest == "ws/list") {
        request.Target = WebTarget::ListSocket;
        return request;
    }
    const std::string callPrefix = "ws/call/";
    if (rest.compare(0, callPrefix.size(), callPrefix) == 0) {
        std::string node = rest.substr(callPrefix.size());
        if (IsCallNodeName(node)) {
            request.Target = WebTarget::CallSocket;
            request.Node = node;
        }
        return request;
    }
    for (size_t i = 0; i < WebFileCount; ++i) {
        if (rest == WebFiles[i].Name) {
            request.Target = WebTarget::File;
            request.File = &WebFiles[i];
        }
    }
    return request;
}

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        uint8_t byte = uint8_t(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string Cp437ToUtf8(const std::string& text) {
    std::string out;
    for (char c : text) out += Cp437Glyph(uint8_t(c));
    return out;
}

}  // namespace varnix
