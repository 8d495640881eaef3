// What a hostile telnet client sends to make a door answer far more than it
// was sent: a compression start, then a zlib stream that inflates to
// millions of option requests.
#pragma once

#include <cstddef>
#include <string>

namespace varnix {

/// IAC SB COMPRESS2 IAC SE, then as much zlib stream of IAC DO 0x99 (which a
/// session refuses one by one) as fits in size bytes with it: 4096 bytes
/// inflate to some 1.4 million requests.
std::string CompressedTelnetFlood(size_t size);

}  // namespace varnix
