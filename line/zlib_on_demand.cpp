// The door's zlib, loaded when compression is first started. libtelnet,
// linked into the door, calls zlib for the telnet compression options, which
// the door never starts and never lets a caller start (the telnet stream
// refuses them): so the door does not link libz, whose loading would cost
// every call, and links this file instead: the functions of zlib that
// libtelnet calls, with zlib's own signatures, each forwarding to libz.so.1
// opened by dlopen on the first call. Everything else that uses zlib links
// libz itself.
//
// A library that cannot be loaded, or lacks one of the functions, is
// compression that cannot start: the two starts say Z_MEM_ERROR, and
// libtelnet then goes on without compression, as when zlib runs out of memory.
#include <dlfcn.h>
#include <zlib.h>

namespace varnix {
namespace {

const char* const ZlibLibrary = "libz.so.1";

// Every function used, once: the table's members and the loader's names.
#define VARNIX_ZLIB_FUNCTIONS(X) X(deflate) X(deflateEnd) X(deflateInit_) X(inflate) X(inflateEnd) X(inflateInit_) X(zError)

struct ZlibFunctions {
#define VARNIX_ZLIB_MEMBER(name) decltype(&::name) name = nullptr;
    VARNIX_ZLIB_FUNCTIONS(VARNIX_ZLIB_MEMBER)
#undef VARNIX_ZLIB_MEMBER
};

/// The library's functions, or null when it cannot be loaded or lacks one.
/// Loaded on the first call, once; never unloaded.
const ZlibFunctions* Loaded() {
    static const ZlibFunctions* const functions = []() -> const ZlibFunctions* {
        static ZlibFunctions table;
        void* library = dlopen(ZlibLibrary, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return nullptr;
#define VARNIX_ZLIB_RESOLVE(name)                                                                   \
    table.name = reinterpret_cast<decltype(table.name)>(dlsym(library, #name));                   \
    if (table.name == nullptr) return nullptr;
        VARNIX_ZLIB_FUNCTIONS(VARNIX_ZLIB_RESOLVE)
#undef VARNIX_ZLIB_RESOLVE
        return &table;
    }();
    return functions;
}

}  // namespace
}  // namespace varnix

using varnix::Loaded;

extern "C" {

int deflateInit_(z_streamp stream, int level, const char* version, int streamSize) {
    if (const auto* f = Loaded()) return f->deflateInit_(stream, level, version, streamSize);
    return Z_MEM_ERROR;
}

int inflateInit_(z_streamp stream, const char* version, int streamSize) {
    if (const auto* f = Loaded()) return f->inflateInit_(stream, version, streamSize);
    return Z_MEM_ERROR;
}

// The rest come only after a start that succeeded, with the library loaded.
int deflate(z_streamp stream, int flush) {
    if (const auto* f = Loaded()) return f->deflate(stream, flush);
    return Z_STREAM_ERROR;
}

int deflateEnd(z_streamp stream) {
    if (const auto* f = Loaded()) return f->deflateEnd(stream);
    return Z_STREAM_ERROR;
}

int inflate(z_streamp stream, int flush) {
    if (const auto* f = Loaded()) return f->inflate(stream, flush);
    return Z_STREAM_ERROR;
}

int inflateEnd(z_streamp stream) {
    if (const auto* f = Loaded()) return f->inflateEnd(stream);
    return Z_STREAM_ERROR;
}

const char* zError(int code) {
    if (const auto* f = Loaded()) return f->zError(code);
    return "libz.so.1 cannot be loaded";
}

}  // extern "C"
