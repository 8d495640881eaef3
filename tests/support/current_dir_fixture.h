// A fixture for tests of code that opens files by DOS paths relative to the
// current directory: each test runs in a fresh temporary directory that is the
// current directory meanwhile, with no VARNIX_DRIVE_* mapping left from the
// environment or from an earlier test to redirect a drive letter elsewhere.
#pragma once

#include <filesystem>
#include <gtest/gtest.h>
#include <string>

#include "os/door_error.h"
#include "tests/support/fixture_dir.h"

namespace varnix {

class CurrentDirTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    /// Writes bytes to path (creating directories on the way); a relative
    /// path is taken inside Dir.
    void Write(const std::string& path, const std::string& bytes) const;
    /// The bytes of path, empty when it is missing; a relative path is taken
    /// inside Dir.
    std::string Read(const std::string& path) const;
    /// Empties the directory, which stays the current one.
    void Clear() const;

    std::string Dir;                 ///< the temporary directory
    std::filesystem::path Previous;  ///< the current directory before the test

private:
    FixtureDir Temp;
};

/// The DOS error number that body throws, 0 when it throws nothing.
template <typename Body>
int ErrorOf(Body body) {
    try {
        body();
    } catch (const DoorError& error) {
        return error.Number;
    }
    return 0;
}

}  // namespace varnix
