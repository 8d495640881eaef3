// The DOS file services on Linux. Every path the door is given (command line,
// configuration, drop file) is in DOS form and is turned into a Linux path
// here, one component at a time:
//
//  - "\" and "/" both separate components; empty components are skipped.
//  - Each component is matched against its directory without regard to the
//    case of the letters a to z (no other byte is folded), as DOS does. A
//    name that exists exactly as spelled wins; among several other-case
//    matches the one that sorts first (byte order) is taken, so a run is
//    repeatable.
//  - A drive letter "X:" stands for the directory that the environment
//    variable VARNIX_DRIVE_X names (VARNIX_DRIVE_C for "C:"). "C:\BBS\X" and
//    "C:BBS\X" both start in that directory. A drive whose variable is unset,
//    empty or not a directory is "path not found" (76).
//  - Without a drive letter a path that starts with a separator starts at the
//    Linux root, any other path in the current directory.
//
// Failures are thrown as DoorError with the error number of the errno table
// (DoorErrorFromErrno, ErrnoContext::File). Interrupted system calls (EINTR) are
// retried here and nowhere else.
//
// Text files: CR LF ends a line; a LF alone and a missing end on the last line
// are accepted too; a CR that is not followed by LF stays part of its line; a
// 1Ah byte that is the very last byte of the file is the DOS end-of-file mark
// and not part of any line.
//
// Record files: fixed-length records by record number (counted from 1), no
// line ends; the file is opened read-write and created empty when missing,
// or read only, or created new (RecordOpen).
//
// Every file is opened as a regular file only (OpenRegularFile): a directory,
// FIFO, socket or device where a file is wanted is an error (75) and never
// holds the door up.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

#include "os/door_error.h"

namespace varnix {

/// Opens linuxPath with flags (close-on-exec added) as a regular file: a
/// FIFO, socket, device or directory there is DoorError 75 ("not a regular
/// file") without the open ever blocking on it, and a failed open the DOS
/// error of its errno; what is named in the error is dosPath. What stands at
/// the name is looked at before it is opened, so a device is never opened
/// by name, and the descriptor is checked again after an open made with
/// O_NONBLOCK (against a FIFO put in place meanwhile). A symlink is followed
/// unless flags hold O_NOFOLLOW; then it is 75 ("a symbolic link, not
/// followed"). The descriptor comes back in blocking mode.
int OpenRegularFile(const std::string& linuxPath, int flags, int mode, const std::string& dosPath);

/// The Linux path of an existing file or directory named by dosPath. Throws
/// DoorError 53 when the last component is missing, 76 when a directory of
/// the path is missing or is not a directory (or the drive is not set up),
/// 64 for an empty path, a NUL byte or a component longer than a name can be.
std::string ResolveDosPath(const std::string& dosPath);

/// As ResolveDosPath, except that the last component need not exist: it is
/// then spelled as given; a file of that name in another case is used when
/// one exists.
std::string ResolveDosPathForCreate(const std::string& dosPath);

/// True when dosPath names a regular file that can be opened for reading.
/// Never throws; creates nothing.
bool DosFileExists(const std::string& dosPath);

/// True when dosPath names a symbolic link (whether or not it leads to a
/// file). Never throws; creates nothing.
bool DosPathIsLink(const std::string& dosPath);

/// The DOS path of `name` in the directory of dosPath: dosPath up to its last
/// separator (or its drive letter) followed by name. "C:\BBS\NAMES.LST" and
/// "VARNIX.TMP" give "C:\BBS\VARNIX.TMP"; "NAMES.LST" gives "VARNIX.TMP".
std::string DosSiblingPath(const std::string& dosPath, const std::string& name);

/// Up to `count` first lines of a text file, fewer when the file has fewer.
/// Throws the file's DOS error when it cannot be opened or read (75 for a
/// directory).
std::vector<std::string> ReadTextLinesUpTo(const std::string& dosPath, size_t count);

/// A file opened for reading from its start, closed when this goes.
struct ReadableFile {
    int Descriptor = -1;
    std::string DosPath;
    ReadableFile() = default;
    ReadableFile(const ReadableFile&) = delete;
    ReadableFile& operator=(const ReadableFile&) = delete;
    ~ReadableFile();
};

/// Opens dosPath for reading as ReadTextLinesUpTo and ReadFileStart do;
/// false, with nothing raised, when it cannot be (DosFileExists would say
/// false), so that a file is looked for and read with one open.
bool OpenIfReadable(ReadableFile& file, const std::string& dosPath);

/// ReadTextLinesUpTo of a file opened by OpenIfReadable and not read yet.
std::vector<std::string> ReadTextLinesUpTo(const ReadableFile& file, size_t count);

/// The first `count` lines of a text file; throws 62 (input past end) when
/// the file has fewer, other failures by their DOS numbers.
std::vector<std::string> ReadTextLines(const std::string& dosPath, size_t count);

/// Up to `count` first bytes of a file as they stand, fewer when it is shorter.
std::string ReadFileStart(const std::string& dosPath, size_t count);

/// ReadFileStart of a file opened by OpenIfReadable and not read yet.
std::string ReadFileStart(const ReadableFile& file, size_t count);

/// Appends line followed by CR LF to a text file, creating it when missing,
/// in one write to the file opened for appending, so that lines written by
/// several processes at once never interleave. The file must be a regular
/// file (a symlink to one is followed).
void AppendTextLine(const std::string& dosPath, const std::string& line);

/// A text file held open for appending, so that a process that writes many
/// lines to it opens it once. Closed when this goes.
struct AppendingFile {
    int Descriptor = -1;
    std::string DosPath;
    AppendingFile() = default;
    AppendingFile(const AppendingFile&) = delete;
    AppendingFile& operator=(const AppendingFile&) = delete;
    ~AppendingFile();
};

/// AppendTextLine through file: dosPath is opened (and created) as
/// AppendTextLine opens it the first time, or when file holds another path,
/// and kept open; each line is still one write to a file opened with
/// O_APPEND. A write that fails closes the file, so that the next line opens
/// it again.
void AppendTextLine(AppendingFile& file, const std::string& dosPath, const std::string& line);

/// Deletes a file; 53 when it does not exist.
void DeleteDosFile(const std::string& dosPath);

/// Renames a file. A file already holding the new name is replaced in one
/// step (rename(2)), so there is no moment at which neither file is in place;
/// the directory is synced afterwards so that the rename survives a crash.
/// Throws 74 when the two names lie on different file systems.
void RenameDosFile(const std::string& fromDosPath, const std::string& toDosPath);

/// What finding a path saw at its end, so that opening it right after needs
/// no second look: the file's lstat, or that nothing was there.
struct PathLook {
    bool Seen = false;     ///< Stat holds the lstat of the path
    bool Missing = false;  ///< nothing stood at the path
    bool ThroughLink = false;  ///< the path was reached through a symbolic link
    struct stat Stat {};
};

/// The Linux path of the file that dosPath leads to once symbolic links are
/// followed (a link to a link too), whether or not that file exists: a
/// replacement written there replaces the file a link points to and leaves
/// the link a link. A name that is no link gives ResolveDosPathForCreate.
/// Too many links in a row are 75. With look, what stands at the final path
/// (a file that is no link, or nothing) is given there too.
std::string FinalLinuxPath(const std::string& dosPath, PathLook* look = nullptr);

/// The Linux path of `name` in the directory of linuxPath; a file of that
/// name in another letter case there is used when one exists.
std::string LinuxSiblingPath(const std::string& linuxPath, const std::string& name);

/// rename(2) of Linux paths as RenameDosFile does it, the directory synced.
void RenameLinuxFile(const std::string& fromPath, const std::string& toPath);

/// Deletes the file at a Linux path; 53 when it does not exist.
void DeleteLinuxFile(const std::string& linuxPath);

/// Removes whatever entry stands at a Linux path (a file, a FIFO, a socket,
/// a symbolic link itself, never what a link points to); nothing when there
/// is none. A directory there is 75.
void RemoveLinuxEntry(const std::string& linuxPath);

/// An open record file. It owns its descriptor: it closes it when it goes
/// out of scope, and it can be moved but not copied.
struct DosFile {
    int Descriptor = -1;
    std::string LinuxPath;

    DosFile() = default;
    DosFile(const DosFile&) = delete;
    DosFile& operator=(const DosFile&) = delete;
    DosFile(DosFile&& other) noexcept;
    DosFile& operator=(DosFile&& other) noexcept;
    ~DosFile();
};

/// How a record file is opened.
enum class RecordOpen {
    ReadWriteCreate,  ///< read-write, created empty when missing
    ReadOnly,         ///< read only; a missing file is 53
    CreateNew,        ///< read-write, a new file made with O_EXCL and O_NOFOLLOW:
                      ///< anything standing at the name (a symbolic link too) is 75
    ReadWriteCreateNoLink,  ///< as ReadWriteCreate, but a symbolic link at the name
                            ///< is 75 and never followed (O_NOFOLLOW)
};

/// Opens dosPath as a record file (read-write, created empty when missing,
/// by default). Throws 76 for a missing directory, 75 when the file may not
/// be opened so or is not a regular file (a directory, FIFO, socket or
/// device), others by number.
void OpenRecordFile(DosFile& file, const std::string& dosPath, RecordOpen how = RecordOpen::ReadWriteCreate);

/// As OpenRecordFile for a path that is already a Linux path.
void OpenLinuxRecordFile(DosFile& file, const std::string& linuxPath, RecordOpen how);

/// As OpenLinuxRecordFile(file, linuxPath, RecordOpen::ReadOnly), but a file
/// that is not there (53) leaves file closed and gives false, without an
/// error raised: for files whose absence is the usual case. With the look
/// that FinalLinuxPath gave for linuxPath, the file is not looked at again
/// before it is opened; the look is used once and then forgotten. Errors
/// name the file shownAs when it is given (the DOS name it was found by).
bool OpenLinuxRecordFileIfThere(DosFile& file, const std::string& linuxPath, PathLook* look = nullptr,
                                const std::string& shownAs = std::string());

/// Closes the file; nothing happens when it is not open.
void CloseRecordFile(DosFile& file);

/// True while the file is open.
bool RecordFileIsOpen(const DosFile& file);

/// The file's length in bytes.
long long RecordFileLength(const DosFile& file);

/// The bytes of record recordNumber (from 1) of recordLength bytes each;
/// fewer, or none, where the file ends inside or before the record. A record
/// number below 1 is error 63 (bad record number), a closed file error 54.
std::string ReadRecord(const DosFile& file, long recordNumber, int recordLength);

/// Writes bytes at the place of record recordNumber (from 1) of recordLength
/// bytes each, extending the file as needed. 61 when the disk is full; 63 and
/// 54 as for ReadRecord.
void WriteRecord(const DosFile& file, long recordNumber, int recordLength, const std::string& bytes);

/// Up to size bytes of the file from offset into buffer; fewer only where
/// the file ends. Gives the number of bytes read.
size_t ReadFileBytes(const DosFile& file, long long offset, char* buffer, size_t size);

/// Writes all size bytes at offset, extending the file as needed; 61 when
/// the disk is full (some of the bytes may then have been written).
void WriteFileBytes(const DosFile& file, long long offset, const char* bytes, size_t size);

/// Copies length bytes of `from` at fromOffset to `to` at toOffset, letting
/// the kernel copy them (copy_file_range) where it can and through a buffer
/// of 64 KiB where it cannot. Fewer bytes where `from` ends first; gives the
/// number copied.
long long CopyFileBytes(const DosFile& from, long long fromOffset, const DosFile& to, long long toOffset,
                        long long length);

/// Cuts the file to length bytes (or extends it with NUL bytes).
void SetRecordFileLength(const DosFile& file, long long length);

/// The buffer of a StraightWriter: half a MiB, which the disk takes as cheaply
/// a byte as a bigger one, in half the memory.
constexpr size_t StraightBufferBytes = 512 * 1024;
/// What a write past the page cache must be aligned to, in memory, in the
/// file and in its length: the largest logical block of common disks.
constexpr size_t StraightAlignment = 4096;

/// A file written from its start, in order, through one buffer that goes to
/// the disk past the page cache (O_DIRECT) where the file system takes that.
/// The bytes are then never copied into the page cache, which is what the
/// kernel's own copy pays for every byte, and a sync afterwards has only the
/// last part-block and the file's length left to write. A file system that
/// refuses such writes (ramfs, some FUSE ones), at the open of the mode or
/// at any write, gets ordinary writes of the same buffer from then on. The
/// writer owns the file's mode while it writes: nothing else may write the
/// file until FinishStraightWrite, which puts the mode back; so does the
/// destructor after a failure.
struct StraightWriter {
    const DosFile* File = nullptr;
    char* Buffer = nullptr;  ///< StraightBufferBytes, aligned to StraightAlignment
    size_t Filled = 0;       ///< bytes of Buffer not written yet
    long long Written = 0;   ///< bytes of the file written from Buffer
    bool Straight = false;   ///< the file's descriptor has O_DIRECT on

    StraightWriter() = default;
    StraightWriter(const StraightWriter&) = delete;
    StraightWriter& operator=(const StraightWriter&) = delete;
    ~StraightWriter();
};

/// Starts writing file, open for writing, from its start.
void StartStraightWrite(StraightWriter& writer, const DosFile& file);

/// Appends length bytes of `from` at offset to what the writer writes;
/// fewer where `from` ends first. Gives the number appended.
long long StraightCopyFrom(StraightWriter& writer, const DosFile& from, long long offset, long long length);

/// Appends count bytes of the value byte.
void StraightFill(StraightWriter& writer, char byte, long long count);

/// Writes what is left in the buffer, turns O_DIRECT off again and gives the
/// number of bytes written to the file in all.
long long FinishStraightWrite(StraightWriter& writer);

/// Asks the kernel to read the file into the page cache in the background:
/// for a file written past it that the next reader will want. Nothing
/// happens where it will not.
void ReadAheadInBackground(const DosFile& file);


/// Tries to take an exclusive POSIX record lock (fcntl F_SETLK, F_WRLCK) on
/// the whole file, which must be open for writing. True when it is taken;
/// false at once when another process holds a lock on the file. The lock
/// is the process's and goes when the file is closed.
bool TryLockRecordFile(const DosFile& file);

/// Forces what was written to the file onto the disk.
void SyncRecordFile(const DosFile& file);

/// Forces the file's data and its length onto the disk (fdatasync): what a
/// write that grew the file needs to survive a power cut.
void SyncRecordFileData(const DosFile& file);

/// From now on every file that this process creates through these services
/// (a record file, a text line appended to a new file) is given the owner
/// and group of the directory it is made in, on its new descriptor before
/// anything is written to it; when that fails the new file is removed again
/// and the error raised. For a program run by root beside the door, whose
/// files the door, running as the BBS's user, must be able to write.
void GiveNewFilesToTheDirectorysOwner();

/// For a file made outside this file's opens (the record's database): gives
/// it, open as fd, its directory's owner and group when
/// GiveNewFilesToTheDirectorysOwner was called; when that cannot be done,
/// closes fd, removes the file and throws DoorError.
void NewFileTakesTheDirectorysOwner(int fd, const std::string& linuxPath);

/// Gives file the owner, group and permission bits of the open file `like`,
/// so that a file written to replace another keeps what the sysop set. The
/// owner changes only where this user may change it (root); a group that
/// cannot be given is left as it is.
void KeepFileMode(const DosFile& file, const DosFile& like);

}  // namespace varnix
