// The telnet protocol over bytes: what a client sends, cut into reads at any
// place, comes out as the caller's bytes alone; the answers are the refusals
// and acceptances the door means; hostile streams stay bounded.
#include "line/telnet_stream.h"

#include <gtest/gtest.h>
#include <libtelnet.h>

#include <random>
#include <string>
#include <vector>

#include "tests/support/telnet_flood.h"

namespace varnix {

namespace {

const std::string Iac = "\xff";
const std::string Will = "\xff\xfb", Wont = "\xff\xfc", Do = "\xff\xfd", Dont = "\xff\xfe";
const std::string Sb = "\xff\xfa", Se = "\xff\xf0";
const std::string Echo = "\x01", Sga = "\x03", Ttype = "\x18", Naws = "\x1f", Linemode = "\x22";

/// A stream fed in reads of the given sizes (the rest in one read).
struct Fed {
    std::string Data;
    std::string Reply;
};

Fed Feed(const std::string& wire, const std::vector<size_t>& cuts = {}) {
    TelnetStream stream;
    TelnetStart(stream);
    stream.Reply.clear();  // the offers, checked on their own
    Fed fed;
    size_t at = 0;
    for (size_t cut : cuts) {
        size_t size = std::min(cut, wire.size() - at);
        TelnetReceive(stream, reinterpret_cast<const unsigned char*>(wire.data() + at), size, fed.Data);
        at += size;
    }
    TelnetReceive(stream, reinterpret_cast<const unsigned char*>(wire.data() + at), wire.size() - at, fed.Data);
    fed.Reply = stream.Reply;
    TelnetStop(stream);
    return fed;
}

/// What a telnet client in its default mode sends first (inetutils telnet,
/// answering the door's offers): DO ECHO, DO SGA, its own offers, the window
/// size sub-negotiation.
std::string ClientOpening() {
    return Do + Echo + Do + Sga + Will + Ttype + Will + Naws + Will + Linemode + Sb + Naws +
           std::string("\x00\x50\x00\x18", 4) + Se;
}

TEST(TelnetStream, OffersEchoAndSuppressGoAheadAtTheStart) {
    TelnetStream stream;
    TelnetStart(stream);
    EXPECT_EQ(stream.Reply, Will + Echo + Will + Sga);
    TelnetStop(stream);
}

TEST(TelnetStream, TakesTheProtocolOutOfTheCallersBytes) {
    struct Case {
        const char* What;
        std::string Wire;
        std::string Data;
        std::string Reply;
    };
    const Case cases[] = {
        {"a client's opening, then a name", ClientOpening() + "Bob\r\n",
         "Bob\r", Dont + Ttype + Dont + Naws + Dont + Linemode},
        {"IAC IAC is one FF", "a" + Iac + Iac + "b", "a\xff" "b", ""},
        {"CR NUL is one CR", std::string("1\r\0" "2", 4), "1\r2", ""},
        {"CR LF is one CR", "1\r\n2\r\n", "1\r2\r", ""},
        {"a LF alone stays", "1\n2", "1\n2", ""},
        {"CR CR LF", "\r\r\n", "\r\r", ""},
        {"the client accepts SGA from its side", Will + Sga, "", Do + Sga},
        {"the client takes the echo, then asks the door not to echo", Do + Echo + Dont + Echo, "", Wont + Echo},
        {"options the door does not want are refused", Do + Ttype + Will + "\x27", "", Wont + Ttype + Dont + "\x27"},
        {"plain commands vanish", "a" + Iac + "\xf1" + Iac + "\xf9" + Iac + "\xf4" + "b", "ab", ""},
        {"a sub-negotiation vanishes", "x" + Sb + Ttype + std::string("\x00VT100", 6) + Se + "y", "xy", ""},
        {"one of an option taken part in vanishes too", "x" + Sb + Sga + "a" + Iac + Iac + "b" + Se + "y", "xy", ""},
        {"a command ends one of an option taken part in", Sb + Sga + "a" + Iac + "\xf1" + "ok", "ok", ""},
        {"a negotiation ends one", Sb + Sga + "a" + Will + "\x27" + "ok", "ok", Dont + "\x27"},
    };
    for (const Case& c : cases) {
        Fed whole = Feed(c.Wire);
        EXPECT_EQ(whole.Data, c.Data) << c.What;
        EXPECT_EQ(whole.Reply, c.Reply) << c.What;
        // Cut after every byte: a command split across reads is still one.
        Fed bytewise = Feed(c.Wire, std::vector<size_t>(c.Wire.size(), 1));
        EXPECT_EQ(bytewise.Data, c.Data) << c.What << ", a byte a read";
    }
}

TEST(TelnetStream, DoublesFfOnTheWayOut) {
    TelnetStream stream;
    TelnetStart(stream);
    stream.Reply.clear();
    EXPECT_EQ(TelnetEncode(stream, "a\xff" "b\xff\xff"), "a\xff\xff" "b\xff\xff\xff\xff");
    EXPECT_EQ(TelnetEncode(stream, "\r\n\x1b[0m"), "\r\n\x1b[0m");  // nothing else changes
    EXPECT_EQ(stream.Reply, "");
    TelnetStop(stream);
}

TEST(TelnetStream, HostileStreamsStayOutOfTheCallersBytes) {
    const std::string longSub = Sb + Ttype + std::string(100000, 'A') + Se + "ok";
    const std::string unterminated = Sb + Naws + std::string(50000, 'B');
    std::string flood;
    for (int i = 0; i < 20000; ++i) flood += Do + char(0x40 + i % 60);
    struct Case {
        const char* What;
        std::string Wire;
        std::string Data;
    };
    const Case cases[] = {
        {"a sub-negotiation far longer than any buffer", longSub, "ok"},
        {"a sub-negotiation that never ends", unterminated, ""},
        {"IAC as the very last byte", "name" + Iac, "name"},
        {"a flood of option requests", flood + "z", "z"},
    };
    for (const Case& c : cases) {
        for (size_t read : {size_t(4096), size_t(1), size_t(7)}) {
            Fed fed = Feed(c.Wire, std::vector<size_t>(c.Wire.size() / read + 1, read));
            EXPECT_EQ(fed.Data, c.Data) << c.What << ", reads of " << read;
        }
    }
}

TEST(TelnetStream, APeerCannotSwitchOnCompression) {
    // Bytes after IAC SB COMPRESS2 IAC SE would all be inflated; the rest of
    // that read is dropped and the next read is taken as it stands.
    const std::string marker = "a" + Sb + "\x56" + Se + "\x78\x9c junk";
    Fed fed = Feed(marker + "plain" + Iac + Iac, {marker.size()});
    EXPECT_EQ(fed.Data, "aplain\xff");
}

TEST(TelnetStream, WhatAReadMakesTheDoorSendBackIsNoMoreThanCameIn) {
    const std::string compressed = CompressedTelnetFlood(4096);
    std::string refusals;
    for (int i = 0; i < 1365; ++i) refusals += Do + char(0x40 + i % 60);
    struct Case {
        const char* What;
        std::string Wire;
    } cases[] = {
        {"4 KB of compressed requests", compressed},
        {"4 KB of requests, each refused", refusals},
    };
    for (const Case& c : cases) {
        Fed fed = Feed(c.Wire);
        EXPECT_LE(fed.Reply.size(), c.Wire.size()) << c.What;
        EXPECT_EQ(fed.Data, "") << c.What;
    }
}

TEST(TelnetStream, SubNegotiationsOfOptionsNotTakenPartInNeverReachTheLibrary) {
    // libtelnet's own parsers of these (MSSP, terminal type, environment,
    // ZMP, compression) are never run: the bytes are dropped up to IAC SE.
    const std::string mssp = Sb + "\x46" + std::string(512, '\x01');
    struct Case {
        const char* What;
        std::string Wire;
        std::string Data;
    } cases[] = {
        {"MSSP with 512 bytes and no end", mssp, ""},
        {"MSSP with 512 bytes, ended", mssp + Se + "ok", "ok"},
        {"NEW-ENVIRON", Sb + "\x27" + std::string("\x00USER\x01x", 7) + Se + "ok", "ok"},
        {"ZMP", Sb + "\x5d" + std::string("a\0b\0", 4) + Se + "ok", "ok"},
        {"an FF inside one", Sb + Ttype + Iac + Iac + "x" + Se + "ok", "ok"},
        {"a command cuts one short", Sb + Ttype + "abc" + Iac + "\xf1" + "ok", "ok"},
    };
    for (const Case& c : cases) {
        for (size_t read : {c.Wire.size(), size_t(1), size_t(5)}) {
            Fed fed = Feed(c.Wire, std::vector<size_t>(c.Wire.size() / read + 1, read));
            EXPECT_EQ(fed.Data, c.Data) << c.What << ", reads of " << read;
            EXPECT_EQ(fed.Reply, "") << c.What << ", reads of " << read;
        }
    }
}

TEST(TelnetStream, RandomCommandsAmongTheBytesNeverReachThem) {
    // A stream of plain bytes with commands, negotiations and sub-negotiations
    // thrown in at random, cut into reads at random: the caller gets exactly
    // the plain bytes.
    std::mt19937 random(1997);
    for (int round = 0; round < 200; ++round) {
        std::string wire, plain;
        for (int piece = 0; piece < 60; ++piece) {
            switch (random() % 5) {
            case 0:
                wire += Iac + char(0xf1 + random() % 9);  // NOP .. GA
                break;
            case 1:
                wire += Iac + char(0xfb + random() % 4) + char(random() % 256);
                break;
            case 2: {
                std::string payload;
                for (unsigned n = random() % 40; n > 0; --n) payload += char(random() % 255);  // no IAC
                wire += Sb + char(random() % 80) + payload + Se;  // below COMPRESS2 (86)
                break;
            }
            default: {
                char byte = char(0x20 + random() % 0x5f);  // no CR, no IAC
                wire += byte;
                plain += byte;
            }
            }
        }
        std::vector<size_t> cuts;
        for (size_t at = 0; at < wire.size();) {
            size_t size = 1 + random() % 16;
            cuts.push_back(size);
            at += size;
        }
        EXPECT_EQ(Feed(wire, cuts).Data, plain) << "round " << round;
    }
}

/// The answers a libtelnet session of its own, with the options the door
/// means (it will echo and suppress go-ahead, lets the peer suppress
/// go-ahead, refuses the rest), gives to wire fed in the same reads, with
/// the door's rule that a read is answered with no more bytes than came in.
std::string LibraryAnswers(const std::string& wire, const std::vector<size_t>& cuts) {
    static const telnet_telopt_t options[] = {
        {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
        {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
        {-1, 0, 0},
    };
    struct Answers {
        std::string Bytes;
        size_t Room = size_t(-1);
    } answers;
    auto onEvent = [](telnet_t*, telnet_event_t* event, void* data) {
        Answers& a = *static_cast<Answers*>(data);
        if (event->type != TELNET_EV_SEND) return;
        if (event->data.size > a.Room) {
            a.Room = 0;
            return;
        }
        a.Room -= event->data.size;
        a.Bytes.append(event->data.buffer, event->data.size);
    };
    telnet_t* session = telnet_init(options, onEvent, 0, &answers);
    telnet_negotiate(session, TELNET_WILL, TELNET_TELOPT_ECHO);
    telnet_negotiate(session, TELNET_WILL, TELNET_TELOPT_SGA);
    size_t at = 0;
    for (size_t i = 0; at < wire.size(); ++i) {
        size_t size = i < cuts.size() ? std::min(cuts[i], wire.size() - at) : wire.size() - at;
        answers.Room = size;
        telnet_recv(session, wire.data() + at, size);
        at += size;
    }
    telnet_free(session);
    return answers.Bytes;
}

TEST(TelnetStream, EveryNegotiationIsAnsweredAsTheLibraryAnswersIt) {
    // Negotiations of every verb for the options the door takes part in,
    // COMPRESS2 and others, among plain bytes and two-byte commands, cut into
    // reads at random or not at all: the door's answers, the opening offers
    // with them, are those of a session of the library given the same bytes.
    std::mt19937 random(1143);
    const unsigned char someOptions[] = {0, 1, 3, 5, 24, 31, 34, 39, 42, 66, 70, 86, 200, 255};
    for (int round = 0; round < 400; ++round) {
        std::string wire;
        for (int piece = 0; piece < 200; ++piece) {
            switch (random() % 4) {
            case 0:
                wire += Iac + char(0xf1 + random() % 9);  // NOP .. GA
                break;
            case 3:
                wire += char(0x20 + random() % 0x5f);
                break;
            default: {
                const unsigned char option =
                    random() % 3 == 0 ? (unsigned char)(random() % 256) : someOptions[random() % sizeof someOptions];
                wire += Iac + char(0xfb + random() % 4) + char(option);
            }
            }
        }
        std::vector<size_t> cuts;
        if (round % 4 != 0)
            for (size_t at = 0; at < wire.size();) {
                size_t size = 1 + random() % (round % 2 ? 8 : 600);
                cuts.push_back(size);
                at += size;
            }
        TelnetStream stream;
        TelnetStart(stream);
        std::string data;
        size_t at = 0;
        for (size_t i = 0; at < wire.size(); ++i) {
            size_t size = i < cuts.size() ? std::min(cuts[i], wire.size() - at) : wire.size() - at;
            TelnetReceive(stream, reinterpret_cast<const unsigned char*>(wire.data() + at), size, data);
            at += size;
        }
        const std::string reply = stream.Reply;
        TelnetStop(stream);
        ASSERT_EQ(reply, LibraryAnswers(wire, cuts)) << "round " << round;
    }
}

}  // namespace

}  // namespace varnix
