/*
 * Gives a fuzz process its own working directory, where bare file names land; ScratchPath, once
 * set, makes later entries return at once.
 */
#include "fuzz/fuzz_support.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace varnix {

namespace {

std::string ScratchPath;

void RemoveScratch() {
    std::error_code ignored;
    // With an error code passed, a failed removal does not throw out of the exit handler.
    if (!ScratchPath.empty()) std::filesystem::remove_all(ScratchPath, ignored);
}

}  // namespace

void EnterScratchDirectory() {
    if (!ScratchPath.empty()) return;
    const char* parent = getenv("TMPDIR");
    std::string pattern = std::string(parent && *parent ? parent : "/tmp") + "/varnix-fuzz.XXXXXX";
    // mkdtemp fills in the X's within pattern itself, so chdir gets the finished name.
    if (mkdtemp(pattern.data()) == nullptr || chdir(pattern.c_str()) != 0) {
        std::perror("varnix fuzz: no scratch directory");
        std::abort();
    }
    ScratchPath = pattern;
    std::atexit(RemoveScratch);
}

void WriteWholeFile(const std::string& name, const std::string& bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out << bytes;
}

}  // namespace varnix
