// DOS paths and files on Linux: see dos_file.h for the model. A path is
// resolved component by component from a starting directory (the current
// directory, the root, or a drive's directory); each step prefers the exact
// spelling and falls back to a case-blind scan of the directory.
#include "os/dos_file.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "os/door_error.h"

namespace varnix {

using namespace DoorErrorNumber;

namespace {

/// Symbolic links followed in a row before the chain counts as a loop.
constexpr int MostLinksFollowed = 40;
/// The buffer of a copy the kernel cannot make itself: 64 KiB less a
/// little, a whole number of 35-byte list records.
constexpr size_t CopyBlockBytes = 1872 * 35;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

char FoldLetter(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

/// Equal but for the case of the letters a to z.
bool SameDosName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldLetter(a[i]) != FoldLetter(b[i])) return false;
    return true;
}

/// The failure of a step on a file: what is the step and the file ("cannot
/// open C:\BBS\NAMES.LST"), the system's reason follows it.
[[noreturn]] void RaiseErrno(int err, const std::string& what) {
    RaiseDoorError(DoorErrorFromErrno(err, ErrnoContext::File), what + ": " + ErrnoText(err));
}

std::string JoinPath(const std::string& directory, const std::string& name) {
    if (directory.empty()) return name;
    if (directory.back() == '/') return directory + name;
    return directory + "/" + name;
}

/// The directory to open for a scan: "" is the current directory.
const char* DirectoryText(const std::string& directory) {
    return directory.empty() ? "." : directory.c_str();
}

/// Where a DOS path starts on Linux and its components.
struct DosPathParts {
    std::string Start;  // "" for the current directory, "/" or a drive's directory
    std::vector<std::string> Components;
};

DosPathParts SplitDosPath(const std::string& dosPath) {
    if (dosPath.empty()) RaiseDoorError(BadFileName, "empty file name");
    if (dosPath.find('\0') != std::string::npos) RaiseDoorError(BadFileName, "NUL in file name");
    DosPathParts parts;
    std::string rest = dosPath;
    bool hasDrive = dosPath.size() >= 2 && dosPath[1] == ':' &&
                    ((dosPath[0] >= 'A' && dosPath[0] <= 'Z') || (dosPath[0] >= 'a' && dosPath[0] <= 'z'));
    if (hasDrive) {
        char letter = dosPath[0] >= 'a' ? char(dosPath[0] - 'a' + 'A') : dosPath[0];
        std::string variable = std::string("VARNIX_DRIVE_") + letter;
        const char* directory = getenv(variable.c_str());
        struct stat st {};
        if (directory == nullptr || *directory == '\0' || stat(directory, &st) != 0 || !S_ISDIR(st.st_mode))
            RaiseDoorError(PathNotFound, "cannot open " + dosPath + ": drive " + letter +
                                                 ": is not set up (" + variable + ")");
        parts.Start = directory;
        rest = dosPath.substr(2);
    } else if (!rest.empty() && IsSeparator(rest[0])) {
        parts.Start = "/";
    }
    size_t i = 0;
    while (i < rest.size()) {
        while (i < rest.size() && IsSeparator(rest[i])) ++i;
        size_t end = i;
        while (end < rest.size() && !IsSeparator(rest[end])) ++end;
        if (end > i) parts.Components.push_back(rest.substr(i, end - i));
        i = end;
    }
    return parts;
}

/// `name` with the letters a to z made capitals: of all the spellings that
/// differ from it only in case, the first in byte order.
std::string CapitalSpelling(const std::string& name) {
    std::string capitals = name;
    for (char& c : capitals)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return capitals;
}

/// Finds `name` in `directory`: the exact spelling when it exists, else the
/// first other-case match. Gives "" when there is none; throws for a
/// directory that cannot be searched. With look, what was seen at the name
/// found (its lstat), or that there is none, is kept there.
std::string MatchInDirectory(const std::string& directory, const std::string& name, const std::string& dosPath,
                             PathLook* look = nullptr) {
    if (name.size() > NAME_MAX) RaiseDoorError(BadFileName, "cannot open " + dosPath + ": name too long");
    if (name == "." || name == "..") return name;
    PathLook seen;
    std::string exact = JoinPath(directory, name);
    if (lstat(exact.c_str(), &seen.Stat) == 0) {
        seen.Seen = true;
        if (look != nullptr) *look = seen;
        return name;
    }
    int err = errno;
    if (err != ENOENT) RaiseErrno(err, "cannot open " + dosPath);
    // DOS names are mostly written in capitals, and the spelling in
    // capitals is the first of the other-case matches: found so, it needs no
    // reading of the directory.
    const std::string capitals = CapitalSpelling(name);
    if (capitals != name && lstat(JoinPath(directory, capitals).c_str(), &seen.Stat) == 0) {
        seen.Seen = true;
        if (look != nullptr) *look = seen;
        return capitals;
    }
    DIR* dir = opendir(DirectoryText(directory));
    if (dir == nullptr) RaiseErrno(errno, "cannot open " + dosPath);
    std::string best;
    bool found = false;
    while (dirent* entry = readdir(dir)) {
        std::string candidate = entry->d_name;
        if (SameDosName(candidate, name) && (!found || candidate < best)) {
            best = candidate;
            found = true;
        }
    }
    closedir(dir);
    if (!found && look != nullptr) look->Missing = true;
    return found ? best : std::string();
}

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return stat(path.empty() ? "." : path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

/// The Linux path of dosPath; with look, what was seen at its end.
std::string Resolve(const std::string& dosPath, bool lastMayBeMissing, PathLook* look = nullptr) {
    DosPathParts parts = SplitDosPath(dosPath);
    std::string current = parts.Start;
    for (size_t i = 0; i < parts.Components.size(); ++i) {
        bool last = i + 1 == parts.Components.size();
        const std::string& name = parts.Components[i];
        std::string match = MatchInDirectory(current, name, dosPath, last ? look : nullptr);
        if (match.empty()) {
            if (!last) RaiseDoorError(PathNotFound, "cannot open " + dosPath + ": no such directory");
            if (!lastMayBeMissing) RaiseDoorError(FileNotFound, "cannot open " + dosPath + ": no such file");
            return JoinPath(current, name);
        }
        current = JoinPath(current, match);
        if (!last && !IsDirectory(current))
            RaiseDoorError(PathNotFound, "cannot open " + dosPath + ": no such directory");
    }
    return current.empty() ? "." : current;
}

int OpenRetrying(const std::string& path, int flags, mode_t mode = 0) {
    for (;;) {
        int fd = open(path.c_str(), flags | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EINTR) return fd;
    }
}

void CloseDescriptor(int fd, const std::string& what) {
    // On Linux the descriptor is gone even when close reports EINTR, so it is
    // not retried; a reported I/O error still means the data may be lost.
    if (close(fd) != 0 && errno != EINTR) RaiseErrno(errno, "cannot close " + what);
}

/// The error for a name at which something other than a regular file stands.
[[noreturn]] void RaiseNotAFile(const std::string& dosPath) {
    RaiseDoorError(PathAccessError, "cannot open " + dosPath + ": not a regular file");
}

int OpenRegularFileIfThere(const std::string& linuxPath, int flags, int mode, const std::string& dosPath,
                           bool missingIsNone, PathLook* look = nullptr);

/// Opens an existing file for reading; a directory is an access error, as
/// on DOS.
int OpenForReading(const std::string& dosPath) {
    PathLook look;
    const std::string path = Resolve(dosPath, false, &look);
    return OpenRegularFileIfThere(path, O_RDONLY, 0, dosPath, false, &look);
}

std::string DirectoryOf(const std::string& linuxPath) {
    size_t slash = linuxPath.rfind('/');
    return slash == std::string::npos ? std::string() : slash == 0 ? "/" : linuxPath.substr(0, slash);
}

/// read(2) with EINTR retried; throws on failure.
size_t ReadSome(int fd, char* buffer, size_t size, const std::string& what) {
    for (;;) {
        ssize_t n = read(fd, buffer, size);
        if (n >= 0) return size_t(n);
        if (errno != EINTR) {
            int err = errno;
            close(fd);
            RaiseErrno(err, "cannot read " + what);
        }
    }
}

void WriteAll(int fd, const char* data, size_t size, const std::string& what) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            RaiseErrno(errno, "cannot write " + what);
        }
        data += n;
        size -= size_t(n);
    }
}

long long RecordOffset(long recordNumber, int recordLength) {
    if (recordNumber < 1 || recordLength < 1) RaiseDoorError(BadRecordNumber, "bad record number");
    return (long long)(recordNumber - 1) * recordLength;
}

void RequireOpen(const DosFile& file) {
    if (file.Descriptor < 0) RaiseDoorError(BadFileMode, "file not open");
}

/// Syncs the directory holding linuxPath, so that a rename in it is durable.
void SyncDirectoryOf(const std::string& linuxPath) {
    int fd = OpenRetrying(DirectoryText(DirectoryOf(linuxPath)), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;  // the rename itself has happened; durability is best effort here
    while (fsync(fd) != 0 && errno == EINTR) {
    }
    close(fd);
}

/// Set by GiveNewFilesToTheDirectorysOwner.
bool NewFilesTakeTheDirectorysOwner = false;

/// Gives the file just created at linuxPath, open as fd, the owner and group
/// of its directory. When that cannot be done the new file goes again and
/// the error is raised: a file left to the wrong user would stop the door.
void GiveToTheDirectorysOwner(int fd, const struct stat& opened, const std::string& linuxPath,
                              const std::string& dosPath) {
    struct stat dir {};
    const std::string directory = DirectoryOf(linuxPath);
    if (stat(directory.empty() ? "." : directory.c_str(), &dir) != 0) return;
    if (opened.st_uid == dir.st_uid && opened.st_gid == dir.st_gid) return;
    if (fchown(fd, dir.st_uid, dir.st_gid) == 0) return;
    int err = errno;
    close(fd);
    unlink(linuxPath.c_str());
    RaiseErrno(err, "cannot give " + dosPath + " to the owner of its directory");
}

}  // namespace

void GiveNewFilesToTheDirectorysOwner() { NewFilesTakeTheDirectorysOwner = true; }

void NewFileTakesTheDirectorysOwner(int fd, const std::string& linuxPath) {
    if (!NewFilesTakeTheDirectorysOwner) return;
    struct stat opened {};
    if (fstat(fd, &opened) != 0) return;
    GiveToTheDirectorysOwner(fd, opened, linuxPath, linuxPath);
}

namespace {

/// OpenRegularFile; with missingIsNone, a file that is not there (53) gives
/// -1 instead of raising the error. A look just taken at linuxPath (as
/// finding it took one) stands for the look before the open, once.
int OpenRegularFileIfThere(const std::string& linuxPath, int flags, int mode, const std::string& dosPath,
                           bool missingIsNone, PathLook* look) {
    // Looked at first, so that a device (a modem line, say) is never opened
    // by name; a symlink itself is left to the open, which refuses it when
    // O_NOFOLLOW asks so.
    struct stat st {};
    bool noFollow = (flags & O_NOFOLLOW) != 0;
    PathLook seen;
    if (look != nullptr) std::swap(seen, *look);
    bool there;
    if (seen.Seen && (noFollow || !S_ISLNK(seen.Stat.st_mode))) {
        st = seen.Stat;
        there = true;
    } else if (seen.Missing) {
        there = false;
        errno = ENOENT;
    } else {
        there = (noFollow ? lstat(linuxPath.c_str(), &st) : stat(linuxPath.c_str(), &st)) == 0;
    }
    if (there) {
        if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) RaiseNotAFile(dosPath);
    } else if (missingIsNone && (flags & O_CREAT) == 0 &&
               DoorErrorFromErrno(errno, ErrnoContext::File) == DoorErrorNumber::FileNotFound) {
        return -1;
    }
    // O_NONBLOCK: a FIFO put in its place meanwhile, without a writer (or a
    // reader), would otherwise hold the open for ever.
    int fd = OpenRetrying(linuxPath, flags | O_NONBLOCK | O_NOCTTY, mode_t(mode));
    if (fd < 0) {
        int err = errno;
        if (missingIsNone && DoorErrorFromErrno(err, ErrnoContext::File) == DoorErrorNumber::FileNotFound) return -1;
        // ENXIO: a FIFO opened for writing that nobody reads, or a device
        // that is not there.
        if (err == ENXIO || err == EISDIR) RaiseNotAFile(dosPath);
        if (err == ELOOP && noFollow)
            RaiseDoorError(PathAccessError, "cannot open " + dosPath + ": a symbolic link, not followed");
        RaiseErrno(err, "cannot open " + dosPath);
    }
    struct stat opened {};
    if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        close(fd);
        RaiseNotAFile(dosPath);
    }
    int status = fcntl(fd, F_GETFL);
    if (status < 0 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
        int err = errno;
        close(fd);
        RaiseErrno(err, "cannot open " + dosPath);
    }
    const bool created = (flags & O_CREAT) != 0 && ((flags & O_EXCL) != 0 || !there);
    if (created && NewFilesTakeTheDirectorysOwner) GiveToTheDirectorysOwner(fd, opened, linuxPath, dosPath);
    return fd;
}

}  // namespace

int OpenRegularFile(const std::string& linuxPath, int flags, int mode, const std::string& dosPath) {
    return OpenRegularFileIfThere(linuxPath, flags, mode, dosPath, false);
}

namespace {

/// Opens dosPath to append to it, created when missing, after the one look
/// that finding it takes.
int OpenForAppending(const std::string& dosPath) {
    PathLook look;
    const std::string path = Resolve(dosPath, true, &look);
    return OpenRegularFileIfThere(path, O_WRONLY | O_CREAT | O_APPEND, 0666, dosPath, false, &look);
}

}  // namespace

std::string ResolveDosPath(const std::string& dosPath) { return Resolve(dosPath, false); }

std::string ResolveDosPathForCreate(const std::string& dosPath) { return Resolve(dosPath, true); }

bool DosFileExists(const std::string& dosPath) {
    try {
        int fd = OpenForReading(dosPath);
        close(fd);
        return true;
    } catch (const DoorError&) {
        return false;
    }
}

bool DosPathIsLink(const std::string& dosPath) {
    try {
        struct stat st {};
        return lstat(ResolveDosPath(dosPath).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    } catch (const DoorError&) {
        return false;
    }
}

std::string DosSiblingPath(const std::string& dosPath, const std::string& name) {
    size_t end = 0;
    if (dosPath.size() >= 2 && dosPath[1] == ':') end = 2;
    for (size_t i = 0; i < dosPath.size(); ++i)
        if (IsSeparator(dosPath[i])) end = i + 1;
    return dosPath.substr(0, end) + name;
}

ReadableFile::~ReadableFile() {
    if (Descriptor >= 0) close(Descriptor);
}

bool OpenIfReadable(ReadableFile& file, const std::string& dosPath) {
    file.DosPath = dosPath;
    try {
        file.Descriptor = OpenForReading(dosPath);
    } catch (const DoorError&) {
        return false;
    }
    return true;
}

std::vector<std::string> ReadTextLinesUpTo(const std::string& dosPath, size_t count) {
    ReadableFile file;
    file.DosPath = dosPath;
    file.Descriptor = OpenForReading(dosPath);
    return ReadTextLinesUpTo(file, count);
}

std::vector<std::string> ReadTextLinesUpTo(const ReadableFile& file, size_t count) {
    const int fd = file.Descriptor;
    const std::string& dosPath = file.DosPath;
    std::vector<std::string> lines;
    std::string current;
    char buffer[65536];
    bool atEnd = false;
    while (lines.size() < count) {
        size_t n = ReadSome(fd, buffer, sizeof buffer, dosPath);
        if (n == 0) {
            atEnd = true;
            break;
        }
        for (size_t i = 0; i < n && lines.size() < count; ++i) {
            if (buffer[i] != '\n') {
                current.push_back(buffer[i]);
                continue;
            }
            if (!current.empty() && current.back() == '\r') current.pop_back();
            lines.push_back(std::move(current));
            current.clear();
        }
    }
    if (atEnd) {
        // `current` holds the bytes after the last line end, so its last byte
        // is the file's last byte: a 1Ah there is the end-of-file mark.
        if (!current.empty() && current.back() == '\x1a') current.pop_back();
        if (!current.empty()) lines.push_back(std::move(current));
    }
    return lines;
}

std::vector<std::string> ReadTextLines(const std::string& dosPath, size_t count) {
    std::vector<std::string> lines = ReadTextLinesUpTo(dosPath, count);
    if (lines.size() < count)
        RaiseDoorError(InputPastEnd, "input past end: " + dosPath + " has " + std::to_string(lines.size()) + " lines");
    return lines;
}

std::string ReadFileStart(const std::string& dosPath, size_t count) {
    ReadableFile file;
    file.DosPath = dosPath;
    file.Descriptor = OpenForReading(dosPath);
    return ReadFileStart(file, count);
}

std::string ReadFileStart(const ReadableFile& file, size_t count) {
    std::string bytes(count, '\0');
    size_t have = 0;
    while (have < count) {
        size_t n = ReadSome(file.Descriptor, &bytes[have], count - have, file.DosPath);
        if (n == 0) break;
        have += n;
    }
    bytes.resize(have);
    return bytes;
}

void AppendTextLine(const std::string& dosPath, const std::string& line) {
    int fd = OpenForAppending(dosPath);
    std::string text = line + "\r\n";
    try {
        WriteAll(fd, text.data(), text.size(), dosPath);
    } catch (const DoorError&) {
        close(fd);
        throw;
    }
    CloseDescriptor(fd, dosPath);
}

AppendingFile::~AppendingFile() {
    if (Descriptor >= 0) close(Descriptor);
}

void AppendTextLine(AppendingFile& file, const std::string& dosPath, const std::string& line) {
    if (file.Descriptor >= 0 && file.DosPath != dosPath) {
        close(file.Descriptor);
        file.Descriptor = -1;
    }
    if (file.Descriptor < 0) {
        file.Descriptor = OpenForAppending(dosPath);
        file.DosPath = dosPath;
    }
    std::string text = line + "\r\n";
    try {
        WriteAll(file.Descriptor, text.data(), text.size(), dosPath);
    } catch (const DoorError&) {
        close(file.Descriptor);
        file.Descriptor = -1;
        throw;
    }
}

void DeleteDosFile(const std::string& dosPath) {
    std::string path = ResolveDosPath(dosPath);
    if (unlink(path.c_str()) != 0) RaiseErrno(errno, "cannot delete " + dosPath);
}

void RenameDosFile(const std::string& fromDosPath, const std::string& toDosPath) {
    RenameLinuxFile(ResolveDosPath(fromDosPath), ResolveDosPathForCreate(toDosPath));
}

std::string FinalLinuxPath(const std::string& dosPath, PathLook* look) {
    PathLook seen;
    std::string path = Resolve(dosPath, true, &seen);
    for (int followed = 0; followed <= MostLinksFollowed; ++followed) {
        if (!seen.Seen && !seen.Missing) {
            if (lstat(path.c_str(), &seen.Stat) == 0) seen.Seen = true;
            else seen.Missing = errno == ENOENT;
        }
        if (!seen.Seen || !S_ISLNK(seen.Stat.st_mode)) {
            if (look != nullptr) *look = seen;
            return path;
        }
        const struct stat st = seen.Stat;
        seen = PathLook();
        seen.ThroughLink = true;
        std::vector<char> target(size_t(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
        ssize_t n = readlink(path.c_str(), target.data(), target.size());
        if (n < 0) RaiseErrno(errno, "cannot open " + dosPath);
        if (size_t(n) >= target.size()) continue;  // the link changed meanwhile: read it again
        std::string next(target.data(), size_t(n));
        path = next[0] == '/' ? next : JoinPath(DirectoryOf(path), next);
    }
    RaiseDoorError(PathAccessError, "cannot open " + dosPath + ": too many symbolic links");
}

std::string LinuxSiblingPath(const std::string& linuxPath, const std::string& name) {
    std::string directory = DirectoryOf(linuxPath);
    std::string match = MatchInDirectory(directory, name, linuxPath);
    return JoinPath(directory, match.empty() ? name : match);
}

void RenameLinuxFile(const std::string& fromPath, const std::string& toPath) {
    if (rename(fromPath.c_str(), toPath.c_str()) != 0) RaiseErrno(errno, "cannot rename " + fromPath + " to " + toPath);
    SyncDirectoryOf(toPath);
}

void DeleteLinuxFile(const std::string& linuxPath) {
    if (unlink(linuxPath.c_str()) != 0) RaiseErrno(errno, "cannot delete " + linuxPath);
}

void RemoveLinuxEntry(const std::string& linuxPath) {
    if (unlink(linuxPath.c_str()) == 0 || errno == ENOENT) return;
    int err = errno;
    struct stat st {};
    if (lstat(linuxPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        RaiseDoorError(PathAccessError, "cannot delete " + linuxPath + ": is a directory");
    RaiseErrno(err, "cannot delete " + linuxPath);
}

DosFile::DosFile(DosFile&& other) noexcept
    : Descriptor(other.Descriptor), LinuxPath(std::move(other.LinuxPath)) {
    other.Descriptor = -1;
}

DosFile& DosFile::operator=(DosFile&& other) noexcept {
    if (this != &other) {
        if (Descriptor >= 0) close(Descriptor);
        Descriptor = other.Descriptor;
        LinuxPath = std::move(other.LinuxPath);
        other.Descriptor = -1;
    }
    return *this;
}

DosFile::~DosFile() {
    if (Descriptor >= 0) close(Descriptor);
}

namespace {

int RecordOpenFlags(RecordOpen how) {
    int flags = O_RDWR | O_CREAT;
    if (how == RecordOpen::ReadOnly) flags = O_RDONLY;
    if (how == RecordOpen::CreateNew) flags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW;
    if (how == RecordOpen::ReadWriteCreateNoLink) flags = O_RDWR | O_CREAT | O_NOFOLLOW;
    return flags;
}

}  // namespace

void OpenRecordFile(DosFile& file, const std::string& dosPath, RecordOpen how) {
    CloseRecordFile(file);
    PathLook look;
    std::string path = Resolve(dosPath, how != RecordOpen::ReadOnly, &look);
    file.Descriptor = OpenRegularFileIfThere(path, RecordOpenFlags(how), 0666, path, false, &look);
    file.LinuxPath = path;
}

void OpenLinuxRecordFile(DosFile& file, const std::string& linuxPath, RecordOpen how) {
    CloseRecordFile(file);
    file.Descriptor = OpenRegularFile(linuxPath, RecordOpenFlags(how), 0666, linuxPath);
    file.LinuxPath = linuxPath;
}

bool OpenLinuxRecordFileIfThere(DosFile& file, const std::string& linuxPath, PathLook* look,
                                const std::string& shownAs) {
    CloseRecordFile(file);
    file.Descriptor =
        OpenRegularFileIfThere(linuxPath, O_RDONLY, 0666, shownAs.empty() ? linuxPath : shownAs, true, look);
    file.LinuxPath = linuxPath;
    return file.Descriptor >= 0;
}

void CloseRecordFile(DosFile& file) {
    if (file.Descriptor < 0) return;
    int fd = file.Descriptor;
    file.Descriptor = -1;
    CloseDescriptor(fd, file.LinuxPath);
}

bool RecordFileIsOpen(const DosFile& file) { return file.Descriptor >= 0; }

long long RecordFileLength(const DosFile& file) {
    RequireOpen(file);
    struct stat st {};
    if (fstat(file.Descriptor, &st) != 0) RaiseErrno(errno, "cannot read " + file.LinuxPath);
    return (long long)st.st_size;
}

std::string ReadRecord(const DosFile& file, long recordNumber, int recordLength) {
    RequireOpen(file);
    long long offset = RecordOffset(recordNumber, recordLength);
    std::string bytes(size_t(recordLength), '\0');
    bytes.resize(ReadFileBytes(file, offset, &bytes[0], bytes.size()));
    return bytes;
}

void WriteRecord(const DosFile& file, long recordNumber, int recordLength, const std::string& bytes) {
    RequireOpen(file);
    WriteFileBytes(file, RecordOffset(recordNumber, recordLength), bytes.data(), bytes.size());
}

size_t ReadFileBytes(const DosFile& file, long long offset, char* buffer, size_t size) {
    RequireOpen(file);
    size_t have = 0;
    while (have < size) {
        ssize_t n = pread(file.Descriptor, buffer + have, size - have, off_t(offset + (long long)have));
        if (n < 0) {
            if (errno == EINTR) continue;
            RaiseErrno(errno, "cannot read " + file.LinuxPath);
        }
        if (n == 0) break;
        have += size_t(n);
    }
    return have;
}

void WriteFileBytes(const DosFile& file, long long offset, const char* bytes, size_t size) {
    RequireOpen(file);
    size_t done = 0;
    while (done < size) {
        ssize_t n = pwrite(file.Descriptor, bytes + done, size - done, off_t(offset + (long long)done));
        if (n < 0) {
            if (errno == EINTR) continue;
            RaiseErrno(errno, "cannot write " + file.LinuxPath);
        }
        if (n == 0) RaiseErrno(ENOSPC, "cannot write " + file.LinuxPath);
        done += size_t(n);
    }
}

long long CopyFileBytes(const DosFile& from, long long fromOffset, const DosFile& to, long long toOffset,
                        long long length) {
    RequireOpen(from);
    RequireOpen(to);
    long long done = 0;
    bool kernelCopies = true;
    std::vector<char> buffer;
    while (done < length) {
        size_t want = size_t(std::min<long long>(length - done, 1LL << 30));
        if (kernelCopies) {
            loff_t in = fromOffset + done, out = toOffset + done;
            ssize_t n = copy_file_range(from.Descriptor, &in, to.Descriptor, &out, want, 0);
            if (n > 0) {
                done += n;
                continue;
            }
            if (n == 0) break;  // the end of `from`
            if (errno == EINTR) continue;
            if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != EBADF)
                RaiseErrno(errno, "cannot copy " + from.LinuxPath + " to " + to.LinuxPath);
            kernelCopies = false;  // not between these files: copy through the buffer
            buffer.resize(CopyBlockBytes);
        }
        size_t n = ReadFileBytes(from, fromOffset + done, buffer.data(), std::min(want, buffer.size()));
        if (n == 0) break;
        WriteFileBytes(to, toOffset + done, buffer.data(), n);
        done += (long long)n;
    }
    return done;
}

namespace {

/// Turns O_DIRECT on or off for the file's descriptor; false where the file
/// system will not have it.
bool SetStraight(const DosFile& file, bool on) {
    int flags = fcntl(file.Descriptor, F_GETFL);
    if (flags < 0) return false;
    flags = on ? (flags | O_DIRECT) : (flags & ~O_DIRECT);
    return fcntl(file.Descriptor, F_SETFL, flags) == 0;
}

bool Aligned(long long n) { return n % (long long)StraightAlignment == 0; }

/// Writes size bytes of the writer's buffer from `from` at the file's
/// offset `at`. A write past the page cache that the file system refuses
/// (EINVAL), or one that came back short of an aligned end, turns O_DIRECT
/// off: the rest goes through the page cache.
void WriteStraightly(StraightWriter& writer, const char* from, size_t size, long long at) {
    const DosFile& file = *writer.File;
    size_t done = 0;
    while (done < size) {
        if (writer.Straight && !(Aligned((long long)(size - done)) && Aligned(at + (long long)done) &&
                                 Aligned((long long)(uintptr_t)(from + done)))) {
            SetStraight(file, false);
            writer.Straight = false;
        }
        ssize_t n = pwrite(file.Descriptor, from + done, size - done, off_t(at + (long long)done));
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EINVAL && writer.Straight) {
                SetStraight(file, false);
                writer.Straight = false;
                continue;
            }
            RaiseErrno(errno, "cannot write " + file.LinuxPath);
        }
        if (n == 0) RaiseErrno(ENOSPC, "cannot write " + file.LinuxPath);
        done += size_t(n);
    }
}

/// Writes the whole buffer out once it is full.
void FlushIfFull(StraightWriter& writer) {
    if (writer.Filled < StraightBufferBytes) return;
    WriteStraightly(writer, writer.Buffer, writer.Filled, writer.Written);
    writer.Written += (long long)writer.Filled;
    writer.Filled = 0;
}

}  // namespace

StraightWriter::~StraightWriter() {
    if (Straight && File != nullptr) SetStraight(*File, false);
    free(Buffer);
}

void StartStraightWrite(StraightWriter& writer, const DosFile& file) {
    RequireOpen(file);
    writer.File = &file;
    writer.Filled = 0;
    writer.Written = 0;
    if (writer.Buffer == nullptr) {
        void* buffer = nullptr;
        if (posix_memalign(&buffer, StraightAlignment, StraightBufferBytes) != 0)
            RaiseErrno(ENOMEM, "cannot write " + file.LinuxPath);
        writer.Buffer = static_cast<char*>(buffer);
    }
    writer.Straight = SetStraight(file, true);
}

long long StraightCopyFrom(StraightWriter& writer, const DosFile& from, long long offset, long long length) {
    long long done = 0;
    while (done < length) {
        size_t want = size_t(std::min<long long>(length - done, (long long)(StraightBufferBytes - writer.Filled)));
        size_t got = ReadFileBytes(from, offset + done, writer.Buffer + writer.Filled, want);
        writer.Filled += got;
        done += (long long)got;
        FlushIfFull(writer);
        if (got < want) break;  // the end of `from`
    }
    return done;
}

void StraightFill(StraightWriter& writer, char byte, long long count) {
    while (count > 0) {
        size_t n = size_t(std::min<long long>(count, (long long)(StraightBufferBytes - writer.Filled)));
        std::fill_n(writer.Buffer + writer.Filled, n, byte);
        writer.Filled += n;
        count -= (long long)n;
        FlushIfFull(writer);
    }
}

long long FinishStraightWrite(StraightWriter& writer) {
    // The whole blocks of what is left go as the rest did; the part block
    // at the end, which a write past the page cache cannot take, goes
    // through it once O_DIRECT is off.
    size_t whole = writer.Filled - writer.Filled % StraightAlignment;
    if (whole > 0) WriteStraightly(writer, writer.Buffer, whole, writer.Written);
    if (writer.Straight) SetStraight(*writer.File, false);
    writer.Straight = false;
    if (writer.Filled > whole)
        WriteStraightly(writer, writer.Buffer + whole, writer.Filled - whole, writer.Written + (long long)whole);
    writer.Written += (long long)writer.Filled;
    writer.Filled = 0;
    return writer.Written;
}

void ReadAheadInBackground(const DosFile& file) {
    if (RecordFileIsOpen(file)) (void)posix_fadvise(file.Descriptor, 0, 0, POSIX_FADV_WILLNEED);
}

void SetRecordFileLength(const DosFile& file, long long length) {
    RequireOpen(file);
    while (ftruncate(file.Descriptor, off_t(length)) != 0) {
        if (errno != EINTR) RaiseErrno(errno, "cannot cut " + file.LinuxPath);
    }
}

bool TryLockRecordFile(const DosFile& file) {
    RequireOpen(file);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;  // the whole file, however long
    for (;;) {
        if (fcntl(file.Descriptor, F_SETLK, &lock) == 0) return true;
        if (errno == EAGAIN || errno == EACCES) return false;
        if (errno != EINTR) RaiseErrno(errno, "cannot lock " + file.LinuxPath);
    }
}

void KeepFileMode(const DosFile& file, const DosFile& like) {
    RequireOpen(file);
    RequireOpen(like);
    struct stat st {}, own {};
    if (fstat(like.Descriptor, &st) != 0) RaiseErrno(errno, "cannot read " + like.LinuxPath);
    if (fstat(file.Descriptor, &own) != 0) RaiseErrno(errno, "cannot read " + file.LinuxPath);
    // The owner and group first (a change of owner clears the set-ID bits).
    // Only root may give a file away; another user keeps the group where it
    // may, and the file stays its own otherwise, as a new file of its is.
    if ((own.st_uid != st.st_uid || own.st_gid != st.st_gid) && fchown(file.Descriptor, st.st_uid, st.st_gid) != 0 &&
        own.st_gid != st.st_gid) {
        if (fchown(file.Descriptor, uid_t(-1), st.st_gid) != 0) {
            // Not this user's to give: the file keeps its group, the bits below still hold.
        }
    }
    if (fchmod(file.Descriptor, st.st_mode & 07777) != 0) RaiseErrno(errno, "cannot change the mode of " + file.LinuxPath);
}

void SyncRecordFileData(const DosFile& file) {
    RequireOpen(file);
    while (fdatasync(file.Descriptor) != 0) {
        if (errno != EINTR) RaiseErrno(errno, "cannot sync " + file.LinuxPath);
    }
}

void SyncRecordFile(const DosFile& file) {
    RequireOpen(file);
    while (fsync(file.Descriptor) != 0) {
        if (errno != EINTR) RaiseErrno(errno, "cannot sync " + file.LinuxPath);
    }
}

}  // namespace varnix
