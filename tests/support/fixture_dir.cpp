#include "tests/support/fixture_dir.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace varnix {

FixtureDir::FixtureDir(const std::string& parent) {
    // Any random name will do: a drop file's kind follows from the file's own
    // name (after the last "\\" or "/"), never from the directories above it.
    std::string pattern = parent + "/varnix-test.XXXXXX";
    made_ = mkdtemp(pattern.data()) != nullptr;
    Path = made_ ? pattern : parent;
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

}  // namespace varnix
