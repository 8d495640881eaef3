// The telnet protocol by libtelnet: see telnet_stream.h. libtelnet reports
// what it parses through one event procedure; it is the only place where the
// stream's record is reached from inside the library.
#include "line/telnet_stream.h"

#include <libtelnet.h>

#include <cstring>

namespace {

constexpr unsigned char SubnegotiationEnd = 240;  // SE
constexpr char Cr = '\r';

/// The options the door takes part in: it will echo and suppress go-ahead
/// itself, and lets the peer suppress go-ahead; everything else is refused.
const telnet_telopt_t Options[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};

/// Whether libtelnet has given up buffering a sub-negotiation (too long, or
/// no memory for it): it then passes the rest of it on as data, which is
/// dropped up to its IAC SE instead. libtelnet 0.21 leaves the error code of
/// a warning unset, so its message is what tells.
bool BufferGaveUp(const char* message) {
    return message != nullptr &&
           (std::strstr(message, "buffer size limit") != nullptr || std::strstr(message, "realloc") != nullptr);
}

/// The caller's bytes with CR NUL and CR LF made one CR, the state carried
/// across reads.
void TakeData(TelnetStream& stream, const char* bytes, size_t count) {
    if (stream.Data == nullptr || stream.SkippingSub || stream.Inflating) return;
    for (size_t i = 0; i < count; ++i) {
        char byte = bytes[i];
        bool follower = stream.AfterCr && (byte == '\0' || byte == '\n');
        stream.AfterCr = byte == Cr;
        if (!follower) stream.Data->push_back(byte);
    }
}

void OnEvent(telnet_t*, telnet_event_t* event, void* userData) {
    TelnetStream& stream = *static_cast<TelnetStream*>(userData);
    switch (event->type) {
    case TELNET_EV_DATA:
        TakeData(stream, event->data.buffer, event->data.size);
        break;
    case TELNET_EV_SEND:
        stream.Reply.append(event->data.buffer, event->data.size);
        break;
    case TELNET_EV_WARNING:
    case TELNET_EV_ERROR:
        if (BufferGaveUp(event->error.msg)) stream.SkippingSub = true;
        break;
    case TELNET_EV_IAC:
        if (event->iac.cmd == SubnegotiationEnd) stream.SkippingSub = false;
        break;
    case TELNET_EV_COMPRESS:
        if (event->compress.state != 0) stream.Inflating = true;
        break;
    default:
        break;  // negotiation is answered by libtelnet itself
    }
}

}  // namespace

void TelnetStart(TelnetStream& stream) {
    TelnetStop(stream);
    stream.Session = telnet_init(Options, OnEvent, 0, &stream);
    if (stream.Session == nullptr) return;
    // Offered once, for the whole call: a session started over does not repeat them.
    telnet_negotiate(stream.Session, TELNET_WILL, TELNET_TELOPT_ECHO);
    telnet_negotiate(stream.Session, TELNET_WILL, TELNET_TELOPT_SGA);
}

void TelnetStop(TelnetStream& stream) {
    if (stream.Session != nullptr) telnet_free(stream.Session);
    stream.Session = nullptr;
    stream.Reply.clear();
    stream.Data = nullptr;
    stream.AfterCr = false;
    stream.SkippingSub = false;
}

void TelnetReceive(TelnetStream& stream, const unsigned char* bytes, size_t count, std::string& data) {
    if (stream.Session == nullptr || count == 0) return;
    stream.Data = &data;
    telnet_recv(stream.Session, reinterpret_cast<const char*>(bytes), count);
    stream.Data = nullptr;
    if (stream.Inflating) {
        telnet_free(stream.Session);
        stream.Session = telnet_init(Options, OnEvent, 0, &stream);
        stream.Inflating = false;
        stream.SkippingSub = false;
    }
}

std::string TelnetEncode(TelnetStream& stream, const std::string& text) {
    if (stream.Session == nullptr) return text;
    std::string before;
    before.swap(stream.Reply);
    telnet_send(stream.Session, text.data(), text.size());
    std::string wire;
    wire.swap(stream.Reply);
    stream.Reply.swap(before);
    return wire;
}
