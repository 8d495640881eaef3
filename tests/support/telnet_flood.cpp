/*
 * Packs about 4.2 MB of three-byte requests with zlib and cuts the result, start sequence
 * included, to size.
 */
#include "tests/support/telnet_flood.h"

#include <zlib.h>

namespace varnix {

std::string CompressedTelnetFlood(size_t size) {
    std::string requests;
    for (int i = 0; i < 1400000; ++i) requests += "\xff\xfd\x99";
    const std::string head = "\xff\xfa\x56\xff\xf0";
    uLongf length = compressBound(uLong(requests.size()));
    std::string packed(length, '\0');
    compress2(reinterpret_cast<Bytef*>(&packed[0]), &length, reinterpret_cast<const Bytef*>(requests.data()),
              uLong(requests.size()), 9);
    // compressBound gave only an upper limit; compress2 put the real length here.
    packed.resize(length);
    return (head + packed).substr(0, size);
}

}  // namespace varnix
