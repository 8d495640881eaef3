// A temporary directory for one test, with small helpers to lay files in it
// and read them back; removed with everything in it when the test ends.
#pragma once

#include <string>

namespace varnix {

struct FixtureDir {
    std::string Path;
    /// A new directory in parent ("/tmp", or "/dev/shm" for a second file
    /// system); Path is parent itself when none could be made.
    explicit FixtureDir(const std::string& parent = "/tmp");
    ~FixtureDir();
    FixtureDir(const FixtureDir&) = delete;
    FixtureDir& operator=(const FixtureDir&) = delete;

    /// Path of name inside the directory.
    std::string operator/(const std::string& name) const { return Path + "/" + name; }
    /// Writes bytes to name (creating directories on the way).
    void Write(const std::string& name, const std::string& bytes) const;
    /// The bytes of name; empty when it is missing.
    std::string Read(const std::string& name) const;
    bool Exists(const std::string& name) const;
    /// False when no directory could be made.
    bool Made() const { return made_; }

private:
    bool made_ = false;
};

/// name padded with blanks (or cut) to one 35-byte list record.
std::string ListRecord(const std::string& name);

}  // namespace varnix
