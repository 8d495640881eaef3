// The telnet protocol on any bytes a peer could send, cut into reads at the
// places the input's first bytes say: no read gives the caller more bytes
// than came in, nor makes the door answer with more, and the door's own text
// goes out with each FF doubled and nothing else changed.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "line/telnet_stream.h"

namespace varnix {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    InputReader input{data, size};
    // Up to eight read sizes, used in turn; 0 stands for a read of 4096 bytes.
    std::string sizes = input.Bytes(input.Byte() % 9);
    std::string wire = input.Rest();
    TelnetStream stream;
    TelnetStart(stream);
    stream.Reply.clear();
    std::string caller;
    for (size_t at = 0, turn = 0; at < wire.size(); ++turn) {
        size_t read = sizes.empty() ? 4096 : uint8_t(sizes[turn % sizes.size()]);
        if (read == 0) read = 4096;
        if (read > wire.size() - at) read = wire.size() - at;
        size_t callerBefore = caller.size();
        TelnetReceive(stream, reinterpret_cast<const unsigned char*>(wire.data() + at), read, caller);
        // An IAC held back from the read before and its partner make one FF.
        FUZZ_EXPECT(caller.size() - callerBefore <= read, "a read gave more bytes than came in");
        FUZZ_EXPECT(stream.Reply.size() <= read, "a read made the door answer with more than came in");
        stream.Reply.clear();
        at += read;
    }
    std::string text = wire.substr(0, 512), doubled;
    for (char byte : text) doubled += byte == '\xff' ? std::string("\xff\xff") : std::string(1, byte);
    FUZZ_EXPECT(TelnetEncode(stream, text) == doubled, "the door's text on the wire");
    FUZZ_EXPECT(stream.Reply.empty(), "sending text left an answer behind");
    TelnetStop(stream);
    return 0;
}

}  // namespace varnix
