// The telnet protocol on a caller's socket, for BBS packages that hand the
// door the raw connection. The protocol itself is libtelnet's (option
// negotiation by the Q method of RFC 1143); this file only says what the door
// wants of it. At the start the door offers WILL ECHO and WILL
// SUPPRESS-GO-AHEAD, so that a client sends each character as it is typed
// and does not echo it itself; every other option is refused. Commands and
// sub-negotiations are taken out of the caller's bytes, IAC IAC is one FF
// byte, CR NUL and CR LF are one CR; FF bytes the door sends are doubled.
//
// It works on bytes only: what goes to the peer collects in Reply, and the
// line sends it. A command split between two reads is still one command.
// Memory is bounded whatever arrives: a sub-negotiation longer than
// libtelnet's buffer is dropped up to its end, and never reaches the caller's
// bytes. Sub-negotiations of options the door has not taken part in are taken
// out in front of the library and never parsed: the library's parsers for
// them (compression, MSSP, terminal type and the others) are not the door's
// to run. A peer's IAC SB COMPRESS2 IAC SE, which announces that everything
// after it is compressed, drops the rest of that read; the next read is
// taken as it stands. What one read makes the door send back is never more
// bytes than came in.
#pragma once

#include <cstddef>
#include <string>

struct telnet_t;

namespace varnix {

struct TelnetStream {
    telnet_t* Session = nullptr;
    std::string Reply;           ///< bytes for the peer, taken by the line as it sends them
    std::string* Data = nullptr;  ///< where TelnetReceive puts the caller's bytes
    bool AfterCr = false;        ///< the last data byte was CR: a NUL or LF after it goes
    bool SkippingSub = false;    ///< inside an over-long sub-negotiation, until IAC SE
    int Filter = 0;              ///< where the filter in front of the library is in a command
    int FilteredOption = 0;      ///< the option of the sub-negotiation being taken out
    size_t ReplyRoom = size_t(-1);  ///< bytes the peer may still be answered with in this read
};

/// Starts the protocol on stream (ending any session it had) and puts the
/// opening offers, IAC WILL ECHO and IAC WILL SUPPRESS-GO-AHEAD, in Reply.
void TelnetStart(TelnetStream& stream);

/// Ends the session and frees what it holds; Reply is emptied.
void TelnetStop(TelnetStream& stream);

/// Takes count bytes from the peer: appends the caller's bytes among them to
/// data (never more bytes than came in) and the answers to the peer's
/// negotiation to Reply.
void TelnetReceive(TelnetStream& stream, const unsigned char* bytes, size_t count, std::string& data);

/// The door's text as it goes on the wire: each FF doubled.
std::string TelnetEncode(TelnetStream& stream, const std::string& text);

}  // namespace varnix
