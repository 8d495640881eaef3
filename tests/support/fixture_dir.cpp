#include "tests/support/fixture_dir.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

FixtureDir::FixtureDir(const std::string& parent) {
    // A drop file's path that holds "SF", "DORINFO" or "CALLINF" anywhere is
    // read as that kind of drop file; a random name holding one would turn a
    // test's DOOR32.SYS into another kind now and then. Such a name is made
    // again.
    for (int attempt = 0;; ++attempt) {
        std::string pattern = parent + "/varnix-test.XXXXXX";
        made_ = mkdtemp(pattern.data()) != nullptr;
        Path = made_ ? pattern : parent;
        bool misleading = Path.find("SF") != std::string::npos || Path.find("DORINFO") != std::string::npos ||
                          Path.find("CALLINF") != std::string::npos;
        if (!made_ || !misleading || attempt == 20) break;
        rmdir(Path.c_str());
    }
}

FixtureDir::~FixtureDir() {
    std::error_code ignored;
    if (made_) std::filesystem::remove_all(Path, ignored);
}

void FixtureDir::Write(const std::string& name, const std::string& bytes) const {
    std::filesystem::path target = std::filesystem::path(Path) / name;
    std::filesystem::create_directories(target.parent_path());
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string FixtureDir::Read(const std::string& name) const {
    std::ifstream in(std::filesystem::path(Path) / name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool FixtureDir::Exists(const std::string& name) const {
    struct stat st {};
    return stat((Path + "/" + name).c_str(), &st) == 0;
}

std::string ListRecord(const std::string& name) {
    std::string record = name.substr(0, 35);
    record.resize(35, ' ');
    return record;
}
