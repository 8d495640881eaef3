// What the web monitor lets in, on any request path, Origin and Host and any
// listening address: nothing is let in that does not start with the token and
// a slash, a call's node never names anything outside the monitor directory,
// and a JSON string never carries a control byte.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "web/web_access.h"

namespace varnix {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string token = "0123456789abcdef0123456789abcdef";
    std::string input(reinterpret_cast<const char*>(data), size);
    size_t cut = input.find('\n');
    std::string path = input.substr(0, cut);
    std::string rest = cut == std::string::npos ? std::string() : input.substr(cut + 1);

    WebRequest request = ClassifyWebPath(path, token);
    if (request.Target != WebTarget::Forbidden)
        FUZZ_EXPECT(path.compare(0, token.size() + 2, "/" + token + "/") == 0, "a path without the token let in");
    if (request.Target == WebTarget::File) {
        FUZZ_EXPECT(request.File != nullptr, "a file request without its file");
        FUZZ_EXPECT(path == "/" + token + "/" + request.File->Name, "a file by another path");
    }
    if (request.Target == WebTarget::CallSocket) {
        FUZZ_EXPECT(IsCallNodeName(request.Node), "a node name of any form");
        FUZZ_EXPECT(request.Node.find('/') == std::string::npos && request.Node[0] != '.', "a node outside the directory");
    }

    size_t bar = rest.find('|');
    std::string origin = rest.substr(0, bar), host = bar == std::string::npos ? std::string() : rest.substr(bar + 1);
    if (OriginMatchesHost(origin, host))
        FUZZ_EXPECT(!host.empty() && (origin == "http://" + host || origin == "https://" + host), "another origin let in");

    ListenAddress address;
    std::string why;
    if (ParseListenAddress(rest, address, why))
        FUZZ_EXPECT(address.Port >= 0 && address.Port <= 65535 && !address.Host.empty(), "an address out of range");

    std::string json = JsonString(Cp437ToUtf8(input));
    for (char c : json) FUZZ_EXPECT(uint8_t(c) >= 0x20 && c != 0x7F, "a control byte in a JSON string");
    return 0;
}

}  // namespace varnix
