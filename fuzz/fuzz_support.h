// What the fuzz targets share: a scratch directory of their own for the
// files they write, an input reader, and the one way they report a broken
// promise (abort, which libFuzzer records with the input that did it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace varnix {

/// Makes a directory under $TMPDIR (or /tmp) the current directory, once per
/// process, and removes it with everything in it when the process exits.
void EnterScratchDirectory();

/// Writes bytes to name in the current directory, replacing what was there.
void WriteWholeFile(const std::string& name, const std::string& bytes);

/// Takes the fuzzer's input from the front, a byte or a run at a time;
/// past the end every byte reads as 0 and every run as empty.
struct InputReader {
    const uint8_t* Data;
    size_t Size;
    size_t At = 0;

    bool AtEnd() const { return At >= Size; }
    uint8_t Byte() { return At < Size ? Data[At++] : 0; }
    std::string Bytes(size_t count) {
        if (count > Size - At) count = Size - At;
        std::string run(reinterpret_cast<const char*>(Data + At), count);
        At += count;
        return run;
    }
    std::string Rest() { return Bytes(Size - At); }
};

/// Stops the run with what went wrong.
#define FUZZ_EXPECT(condition, what)                                                    \
    do {                                                                                \
        if (!(condition)) {                                                             \
            std::fprintf(stderr, "broken: %s (%s:%d)\n", what, __FILE__, __LINE__); \
            std::abort();                                                               \
        }                                                                               \
    } while (0)

}  // namespace varnix
