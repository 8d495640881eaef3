// What the web monitor lets in: its listening address, the token in every
// path, the page's own Origin, and the fixed set of files.
#include <gtest/gtest.h>

#include "web/web_access.h"

namespace varnix {

TEST(WebAccess, ListenAddressesAreLoopbackUnlessGiven) {
    const struct {
        const char* Text;
        bool Valid;
        const char* Host;
        int Port;
        bool Ipv6;
    } cases[] = {
        {"8037", true, "127.0.0.1", 8037, false},
        {"0", true, "127.0.0.1", 0, false},
        {"127.0.0.2:8037", true, "127.0.0.2", 8037, false},
        {"0.0.0.0:80", true, "0.0.0.0", 80, false},
        {"[::1]:8037", true, "::1", 8037, true},
        {"65536", false, "", 0, false},
        {"localhost:8037", false, "", 0, false},
        {"::1:8037", false, "", 0, false},
        {"[::1]8037", false, "", 0, false},
        {"", false, "", 0, false},
        {"80a", false, "", 0, false},
        {":8037", false, "", 0, false},
    };
    for (const auto& c : cases) {
        // Both are fresh for each row, so a reason left by an earlier refusal cannot satisfy the
        // check below.
        ListenAddress address;
        std::string why;
        ASSERT_EQ(ParseListenAddress(c.Text, address, why), c.Valid) << c.Text;
        if (!c.Valid) {
            EXPECT_FALSE(why.empty()) << c.Text;
            continue;
        }
        EXPECT_EQ(address.Host, c.Host) << c.Text;
        EXPECT_EQ(address.Port, c.Port) << c.Text;
        EXPECT_EQ(address.Ipv6, c.Ipv6) << c.Text;
    }
}

TEST(WebAccess, TokensAreNewEachTimeAndComparedWhole) {
    std::string a = NewWebToken(), b = NewWebToken();
    ASSERT_EQ(a.size(), 32u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos) << a;
    EXPECT_NE(a, b);
    EXPECT_TRUE(SameSecret(a, a));
    EXPECT_FALSE(SameSecret(b, a));
    // One character short here and one too many on the next line: agreeing on the shared 31 or 32
    // characters is not enough.
    EXPECT_FALSE(SameSecret(a.substr(0, 31), a));
    EXPECT_FALSE(SameSecret(a + "0", a));
    EXPECT_FALSE(SameSecret("", a));
    EXPECT_FALSE(SameSecret("", ""));  // no token lets nothing in
}

// The path is matched as written, neither normalised nor percent-decoded, so the rows with .. and
// %2f give Forbidden. The start page answers to the bare slash after the token, not to page.html,
// and the token without that slash is refused.
TEST(WebAccess, OnlyTheTokenedPathsOfTheFixedSetAreAnswered) {
    const std::string token = "0123456789abcdef0123456789abcdef";
    const struct {
        std::string Path;
        WebTarget Target;
        // Compared for File and CallSocket rows only; in the others it is just left empty.
        std::string Detail;  // the file's name or the call's node
    } cases[] = {
        {"/" + token + "/", WebTarget::File, "page.html"},
        {"/" + token + "/xterm.js", WebTarget::File, "xterm.js"},
        {"/" + token + "/page.js", WebTarget::File, "page.js"},
        {"/" + token + "/ws/list", WebTarget::ListSocket, ""},
        {"/" + token + "/ws/call/node3", WebTarget::CallSocket, "node3"},
        {"/" + token + "/ws/call/pid812", WebTarget::CallSocket, "pid812"},
        {"/", WebTarget::Forbidden, ""},
        {"/" + token, WebTarget::Forbidden, ""},
        {"/xterm.js", WebTarget::Forbidden, ""},
        {"/" + token + "x/", WebTarget::Forbidden, ""},
        {"/" + token.substr(1) + "/", WebTarget::Forbidden, ""},
        {"/" + token + "/../" + token + "/", WebTarget::Forbidden, ""},
        {"/" + token + "/web_monitor.cpp", WebTarget::Forbidden, ""},
        {"/" + token + "/page.html", WebTarget::Forbidden, ""},
        {"/" + token + "/ws/call/../x", WebTarget::Forbidden, ""},
        {"/" + token + "/ws/call/.hidden", WebTarget::Forbidden, ""},
        {"/" + token + "/ws/call/node%2f1", WebTarget::Forbidden, ""},
        {"/" + token + "/ws/call/", WebTarget::Forbidden, ""},
        {"//" + token + "/", WebTarget::Forbidden, ""},
    };
    for (const auto& c : cases) {
        WebRequest request = ClassifyWebPath(c.Path, token);
        EXPECT_EQ(request.Target, c.Target) << c.Path;
        if (c.Target == WebTarget::File) {
            // ASSERT rather than EXPECT, since the next line dereferences File and a null there
            // would bring down the test program.
            ASSERT_NE(request.File, nullptr) << c.Path;
            EXPECT_EQ(std::string(request.File->FileName), c.Detail) << c.Path;
        }
        if (c.Target == WebTarget::CallSocket) {
            EXPECT_EQ(request.Node, c.Detail) << c.Path;
        }
    }
}

// What follows the scheme must equal the Host value in full, port included: 8038 does not pass for
// 8037, nor does a longer name that merely begins with the host.
TEST(WebAccess, AWebSocketMustComeFromThePagesOwnOrigin) {
    EXPECT_TRUE(OriginMatchesHost("http://127.0.0.1:8037", "127.0.0.1:8037"));
    EXPECT_TRUE(OriginMatchesHost("https://bbs.example.org", "bbs.example.org"));
    EXPECT_FALSE(OriginMatchesHost("http://127.0.0.1:8038", "127.0.0.1:8037"));
    EXPECT_FALSE(OriginMatchesHost("http://evil.example", "127.0.0.1:8037"));
    EXPECT_FALSE(OriginMatchesHost("http://127.0.0.1:8037.evil.example", "127.0.0.1:8037"));
    EXPECT_FALSE(OriginMatchesHost("", "127.0.0.1:8037"));
    // Browsers send the word null for a page with an opaque origin, such as a sandboxed frame.
    EXPECT_FALSE(OriginMatchesHost("null", "127.0.0.1:8037"));
    // Nothing is left on either side once the scheme is gone; they are equal, yet still refused.
    EXPECT_FALSE(OriginMatchesHost("http://", ""));
}

TEST(WebAccess, NamesAndStatesGoOutAsJsonStringsOfTheirGlyphs) {
    EXPECT_EQ(JsonString("John \"J\" \\ Smith"), "\"John \\\"J\\\" \\\\ Smith\"");
    // The literal is split before the b because \x07b would be read as one hexadecimal escape.
    EXPECT_EQ(JsonString(std::string("a\x1b]2;x\x07" "b")), "\"a\\u001b]2;x\\u0007b\"");
    EXPECT_EQ(Cp437ToUtf8("J\x94rg \x01"), "J\xC3\xB6rg \xE2\x98\xBA");
    EXPECT_EQ(JsonString(Cp437ToUtf8("\x1b[2J")), "\"\xE2\x86\x90[2J\"");
}

}  // namespace varnix
