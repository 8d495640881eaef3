#include "tests/support/current_dir_fixture.h"

#include <stdlib.h>

#include <vector>

extern char** environ;

namespace varnix {

namespace {

/// Unsets every VARNIX_DRIVE_* variable, so that drive letters resolve only
/// as the test itself maps them.
void ForgetDriveMappings() {
    const std::string prefix = "VARNIX_DRIVE_";
    std::vector<std::string> names;  // collected first: unsetenv changes environ
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string setting = *entry;
        if (setting.compare(0, prefix.size(), prefix) == 0) names.push_back(setting.substr(0, setting.find('=')));
    }
    for (const std::string& name : names) unsetenv(name.c_str());
}

}  // namespace

void CurrentDirTest::SetUp() {
    ASSERT_TRUE(Temp.Made()) << "no temporary directory could be made";
    Dir = Temp.Path;
    Previous = std::filesystem::current_path();
    std::filesystem::current_path(Dir);
    ForgetDriveMappings();
}

void CurrentDirTest::TearDown() {
    // Back out before FixtureDir removes the directory, and leave no mapping
    // that a test set for the tests after it.
    if (!Previous.empty()) std::filesystem::current_path(Previous);
    ForgetDriveMappings();
}

void CurrentDirTest::Write(const std::string& path, const std::string& bytes) const { Temp.Write(path, bytes); }

std::string CurrentDirTest::Read(const std::string& path) const { return Temp.Read(path); }

void CurrentDirTest::Clear() const {
    for (const auto& entry : std::filesystem::directory_iterator(Dir)) std::filesystem::remove_all(entry.path());
}

}  // namespace varnix
