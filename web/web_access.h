// What the web monitor lets in, as pure procedures: the address it listens
// on, the secret token every request must carry, the Origin a WebSocket must
// come from, and the requests the server answers at all.
//
// Every URL the server answers starts with the token: /TOKEN/ is the page,
// /TOKEN/NAME one of a fixed set of files beside it, /TOKEN/ws/list the live
// list of the calls and /TOKEN/ws/call/NODE one call's screen and keys.
// Anything else, and anything with another token, is answered 403, so that
// nobody without the token learns even what the server serves.
#pragma once

#include <cstddef>
#include <string>

namespace varnix {

/// Where the server listens: an IPv4 or IPv6 address and a TCP port.
struct ListenAddress {
    std::string Host = "127.0.0.1";
    int Port = 0;
    bool Ipv6 = false;
};

/// Reads "[ADDRESS:]PORT": "8037", "127.0.0.1:8037", "[::1]:8037",
/// "0.0.0.0:8037". Without an address the server binds to 127.0.0.1. Port 0
/// lets the kernel pick one. False with why saying what is wrong.
bool ParseListenAddress(const std::string& text, ListenAddress& address, std::string& why);

/// A new token: 32 lower-case hexadecimal digits from the kernel's random
/// source (128 bits); "" when the kernel gives none.
std::string NewWebToken();

/// Whether two secrets are equal, in a time that depends on their lengths
/// only, never on where they first differ.
bool SameSecret(const std::string& given, const std::string& expected);

/// Whether a WebSocket's Origin is the page's own: "http://" or "https://"
/// followed by exactly the Host header the request came with (a reverse
/// proxy that terminates TLS must pass the Host on).
bool OriginMatchesHost(const std::string& origin, const std::string& host);

enum class WebTarget { Forbidden, File, ListSocket, CallSocket };

/// The files of the page, the only ones ever served.
struct WebFile {
    const char* Name;         ///< as in the URL after the token; "" for the page
    const char* FileName;     ///< in the installed page directory
    const char* ContentType;
};
extern const WebFile WebFiles[];
extern const size_t WebFileCount;

struct WebRequest {
    WebTarget Target = WebTarget::Forbidden;
    const WebFile* File = nullptr;  ///< for File
    std::string Node;               ///< for CallSocket: "node3", as the socket is named
};

/// What a request path (without its query) asks for, given the token.
WebRequest ClassifyWebPath(const std::string& path, const std::string& token);

/// Whether node can name a call's socket in the directory: letters, digits,
/// '-', '_' and '.', not starting with '.', at most 64 characters.
bool IsCallNodeName(const std::string& node);

/// text (UTF-8) as a JSON string with its quotes.
std::string JsonString(const std::string& text);

/// A CP437 text (a caller's name, a call's state) as UTF-8 glyphs.
std::string Cp437ToUtf8(const std::string& text);

}  // namespace varnix
