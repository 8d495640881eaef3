// The telnet protocol by libtelnet: see telnet_stream.h. libtelnet reports
// what it parses through one event procedure; it is the only place where the
// stream's record is reached from inside the library.
#include "line/telnet_stream.h"

#include <libtelnet.h>

#include <cstring>

namespace varnix {

namespace {

constexpr unsigned char SubnegotiationEnd = 240;  // SE
constexpr unsigned char SubnegotiationBegin = 250;  // SB
constexpr unsigned char FirstVerb = 251, LastVerb = 254;  // WILL, WONT, DO, DONT
constexpr unsigned char Will = 251, Wont = 252, Do = 253, Dont = 254;
constexpr unsigned char InterpretAsCommand = 255;  // IAC
constexpr unsigned char Compress2 = 86;
constexpr char Cr = '\r';

/// Where the filter in front of libtelnet stands: in the caller's bytes, after
/// an IAC (held back until the next byte shows whether a sub-negotiation
/// begins), after WILL, WONT, DO or DONT, after IAC SB, inside a
/// sub-negotiation the library gets (and after an IAC in it), inside one
/// that is taken out (and after an IAC in it).
enum FilterState { InData, AfterIac, AfterVerb, AfterSb, InSub, InSubIac, InDropped, InDroppedIac };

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
    if (stream.Data == nullptr || stream.SkippingSub) return;
    for (size_t i = 0; i < count; ++i) {
        char byte = bytes[i];
        bool follower = stream.AfterCr && (byte == '\0' || byte == '\n');
        stream.AfterCr = byte == Cr;
        if (!follower) stream.Data->push_back(byte);
    }
}

/// Whether the door takes part in option: only those may be sub-negotiated.
bool OptionTaken(unsigned char option) {
    for (const telnet_telopt_t* entry = Options; entry->telopt >= 0; ++entry)
        if (entry->telopt == option) return true;
    return false;
}

/// The bytes of a read that libtelnet gets: everything but the
/// sub-negotiations of options the door does not take part in, up to their
/// IAC SE. After a COMPRESS2 one the rest of the read is dropped. The
/// library is only ever given whole commands and sub-negotiations that end
/// in IAC SE, so that it and the filter always agree where a command is.
std::string FilterForLibrary(TelnetStream& stream, const unsigned char* bytes, size_t count) {
    std::string kept;
    kept.reserve(count + 1);
    for (size_t i = 0; i < count; ++i) {
        unsigned char byte = bytes[i];
        switch (FilterState(stream.Filter)) {
        case InData:
            if (byte == InterpretAsCommand)
                stream.Filter = AfterIac;
            else
                kept += char(byte);
            break;
        case AfterIac:
            if (byte == SubnegotiationBegin) {
                stream.Filter = AfterSb;
                break;
            }
            kept += char(InterpretAsCommand);
            kept += char(byte);
            stream.Filter = byte >= FirstVerb && byte <= LastVerb ? AfterVerb : InData;
            break;
        case AfterVerb:
            kept += char(byte);
            stream.Filter = InData;
            break;
        case AfterSb:
            stream.FilteredOption = byte;
            if (OptionTaken(byte)) {
                kept += char(InterpretAsCommand);
                kept += char(SubnegotiationBegin);
                kept += char(byte);
                stream.Filter = InSub;
            } else {
                stream.Filter = InDropped;
            }
            break;
        case InSub:
            if (byte == InterpretAsCommand)
                stream.Filter = InSubIac;  // held back, as after an IAC outside
            else
                kept += char(byte);
            break;
        case InSubIac:
            kept += char(InterpretAsCommand);
            if (byte == InterpretAsCommand) {
                kept += char(byte);
                stream.Filter = InSub;
            } else {
                // IAC SE ends it; any other command ends it too, and the
                // library is given the IAC SE, so that it never sees a
                // sub-negotiation cut short and takes the command just as
                // the filter does.
                kept += char(SubnegotiationEnd);
                stream.Filter = InData;
                if (byte != SubnegotiationEnd) {
                    stream.Filter = AfterIac;
                    --i;
                }
            }
            break;
        case InDropped:
            if (byte == InterpretAsCommand) stream.Filter = InDroppedIac;
            break;
        case InDroppedIac:
            if (byte == InterpretAsCommand) {
                stream.Filter = InDropped;  // an FF inside it
            } else if (byte == SubnegotiationEnd) {
                stream.Filter = InData;
                if (stream.FilteredOption == Compress2) return kept;
            } else {
                // A command cuts the sub-negotiation short, as the library
                // takes it: the IAC and this byte are that command.
                stream.Filter = AfterIac;
                --i;
            }
            break;
        }
    }
    return kept;
}

/// True when the filter leaves a read as it is (it starts between commands
/// and holds no sub-negotiation), so that the library can be given the bytes
/// themselves: all of them, or all but an IAC at the end, which is held back;
/// length is set to that number, and the filter's state to where
/// FilterForLibrary would leave it. False, with the state untouched, when the
/// read needs the filter's copy.
bool PassesUnchanged(TelnetStream& stream, const unsigned char* bytes, size_t count, size_t& length) {
    if (stream.Filter != InData) return false;
    // From command to command: the caller's bytes between them are passed
    // over a run at a time.
    size_t i = 0;
    while (i < count) {
        if (bytes[i] != InterpretAsCommand) {
            const void* next = std::memchr(bytes + i, InterpretAsCommand, count - i);
            if (next == nullptr) break;
            i = size_t(static_cast<const unsigned char*>(next) - bytes);
        }
        if (i + 1 == count) {  // an IAC at the end is held back
            stream.Filter = AfterIac;
            length = i;
            return true;
        }
        const unsigned char command = bytes[i + 1];
        if (command == SubnegotiationBegin) return false;
        if (command >= FirstVerb && command <= LastVerb) {
            if (i + 2 == count) {  // its option comes in the next read
                stream.Filter = AfterVerb;
                length = count;
                return true;
            }
            i += 3;
        } else {
            i += 2;
        }
    }
    length = count;
    return true;
}

/// Whether the negotiation of option is always refused: an option the door
/// takes no part in and never offers, whose state by the Q method is off on
/// both sides for the whole call. COMPRESS2 is left to the library.
struct RefusedOptions {
    bool Of[256];
    RefusedOptions() {
        for (int option = 0; option < 256; ++option)
            Of[option] = !OptionTaken((unsigned char)option) && option != Compress2;
    }
};

const RefusedOptions AlwaysRefused;

/// telnet_recv of the length bytes PassesUnchanged passed, but with the
/// negotiation of options that are always refused answered here, as the
/// library answers it (DO with WONT, WILL with DONT, DONT and WONT of an
/// option that is off with nothing), and as OnEvent keeps the library's
/// answers (past the read's room one is dropped, never cut short): a flood
/// of them costs a look at three bytes each. The library gets the rest, in
/// order, from command to command, so that its answers and the door's go
/// out in the order asked.
void ReceivePassed(TelnetStream& stream, const char* bytes, size_t length) {
    const unsigned char* at = reinterpret_cast<const unsigned char*>(bytes);
    // The door's answers collect here, and go to Reply before the library
    // is given anything and at the end.
    char answers[3 * 256];
    size_t answered = 0;
    auto putAnswers = [&]() {
        stream.Reply.append(answers, answered);
        answered = 0;
    };
    size_t pending = 0, i = 0;
    auto giveLibrary = [&](size_t upTo) {
        if (upTo <= pending) return;
        putAnswers();
        telnet_recv(stream.Session, bytes + pending, upTo - pending);
    };
    while (i < length) {
        if (at[i] != InterpretAsCommand) {
            const void* next = std::memchr(at + i, InterpretAsCommand, length - i);
            if (next == nullptr) break;
            i = size_t(static_cast<const unsigned char*>(next) - at);
        }
        if (i + 2 >= length) break;  // a verb whose option is in the next read: the library's
        const unsigned char command = at[i + 1];
        if (command < FirstVerb || command > LastVerb) {
            i += 2;
            continue;
        }
        const unsigned char option = at[i + 2];
        if (AlwaysRefused.Of[option]) {
            giveLibrary(i);
            pending = i + 3;
            if (command == Do || command == Will) {
                if (stream.ReplyRoom < 3) {
                    stream.ReplyRoom = 0;
                } else {
                    stream.ReplyRoom -= 3;
                    if (answered == sizeof answers) putAnswers();
                    answers[answered] = char(InterpretAsCommand);
                    answers[answered + 1] = char(command == Do ? Wont : Dont);
                    answers[answered + 2] = char(option);
                    answered += 3;
                }
            }
        }
        i += 3;
    }
    giveLibrary(length);
    putAnswers();
}

void OnEvent(telnet_t*, telnet_event_t* event, void* userData) {
    TelnetStream& stream = *static_cast<TelnetStream*>(userData);
    switch (event->type) {
    case TELNET_EV_DATA:
        TakeData(stream, event->data.buffer, event->data.size);
        break;
    case TELNET_EV_SEND:
        // Past the read's room the answers are dropped, never one cut short.
        if (event->data.size > stream.ReplyRoom) {
            stream.ReplyRoom = 0;
            break;
        }
        stream.ReplyRoom -= event->data.size;
        // An answer is a few bytes (IAC WONT option): put in one by one, with
        // no call to copy them.
        for (size_t i = 0; i < event->data.size; ++i) stream.Reply.push_back(event->data.buffer[i]);
        break;
    case TELNET_EV_WARNING:
    case TELNET_EV_ERROR:
        if (BufferGaveUp(event->error.msg)) stream.SkippingSub = true;
        break;
    case TELNET_EV_IAC:
        if (event->iac.cmd == SubnegotiationEnd) stream.SkippingSub = false;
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
    stream.Filter = InData;
    stream.FilteredOption = 0;
    stream.ReplyRoom = size_t(-1);
}

void TelnetReceive(TelnetStream& stream, const unsigned char* bytes, size_t count, std::string& data) {
    if (stream.Session == nullptr || count == 0) return;
    const char* given = reinterpret_cast<const char*>(bytes);
    size_t length = 0;
    std::string kept;
    const bool passed = PassesUnchanged(stream, bytes, count, length);
    if (!passed) {
        kept = FilterForLibrary(stream, bytes, count);
        given = kept.data();
        length = kept.size();
    }
    if (length == 0) return;
    stream.Data = &data;
    stream.ReplyRoom = count;
    if (passed)
        ReceivePassed(stream, given, length);
    else
        telnet_recv(stream.Session, given, length);
    stream.ReplyRoom = size_t(-1);
    stream.Data = nullptr;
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

}  // namespace varnix
