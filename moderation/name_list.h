// The name list: a flat file of 35-byte records, no header, no separators, no
// line ends. Record i (from 1) is bytes (i - 1) * 35 to i * 35 - 1; a name is
// stored left-aligned, padded with blanks, cut to 35 bytes. The access check,
// the count and the view open an existing list read only and read a missing
// one as empty; only adding creates it. Each operation opens the list for
// itself and closes it again. The list is read and written in blocks of
// whole records, never a record at a time, so a list of any length costs
// about what reading it costs, in memory of a fixed size.
//
// Many nodes may share one list. Every change (an add, a removal from its
// first step to its last) holds the list's lock, an exclusive POSIX record
// lock on a lock file beside the list that is never renamed or deleted, so
// changes happen one after the other. Readers take no lock: a removal puts
// its new list in place with one rename, so a reader has the old list or
// the new one, whole.
//
// A removal rewrites the list through a temporary file of its own, the name
// of the file the list's name leads to (through a symbolic link, when the
// list is one) with ".TMP" after it (NAMES.LST.TMP), made fresh beside that
// file, so that it can take that file's place in one atomic rename. Two
// lists in one directory, each changed under its own lock, thus never write
// or delete each other's temporary file. At every
// moment either the old list or the new one is in place, whatever stops the
// door; a list on another file system than the current directory is handled
// the same way, and a list that is a link stays a link.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "os/dos_file.h"

namespace varnix {

constexpr int NameRecordLength = 35;

/// The bytes read or written in one go: 1872 records, just under 64 KiB.
constexpr size_t NameBlockBytes = 1872 * NameRecordLength;

/// What the removal's temporary file is called: the name of the list's file
/// with this after it, beside it.
extern const char* const RemovalFileSuffix;

/// The temporary file of a removal of the list whose file (symbolic links
/// followed: FinalLinuxPath) is listLinuxPath: "/srv/bbs/NAMES.LST" gives
/// "/srv/bbs/NAMES.LST.TMP", whatever files of other letter case stand there.
std::string RemovalFilePath(const std::string& listLinuxPath);

/// What the lock file's name is: the list's file name with this after it.
extern const char* const LockFileSuffix;

/// How long a change waits for another node's lock before it gives up.
constexpr int ListLockWaitSeconds = 30;

/// An open list file.
struct NameList {
    DosFile File;          ///< not open while a missing list is read as empty
    std::string FileName;  ///< the list's DOS path, as the configuration gives it
};

/// What the list is opened for.
enum class ListAccess {
    Read,    ///< read only; a missing list is read as empty and not created (a dangling link is 53)
    Change,  ///< read-write; a missing list is created empty
};

/// Opens the list. Throws DoorError 76 for a missing directory, 75 when it
/// may not be opened so or is not a regular file (a directory, a FIFO, a
/// socket, a device). For reading, a missing list leaves list.File closed
/// (an empty list), but a symbolic link that leads to no file is 53: a
/// shared list on a share that is not mounted must not read as empty.
void OpenNameList(NameList& list, const std::string& listFileName, ListAccess access = ListAccess::Change);

/// Closes the list; nothing happens when it is not open.
void CloseNameList(NameList& list);

/// The list file's length in bytes; 0 for a missing list read as empty.
long long NameListLength(const NameList& list);

/// The number of records in a file of `length` bytes: length / 35 rounded,
/// a trailing fragment of 18 to 34 bytes counting as one more record.
long RecordCountOfLength(long long length);

/// The number of records in the open list (RecordCountOfLength).
long RecordCount(const NameList& list);

/// The 35 bytes of record recordNumber (from 1); bytes missing from a short
/// last fragment, or past the end, read as blanks.
std::string ReadNameRecord(const NameList& list, long recordNumber);

/// Reads the records of an open list in order, a block at a time.
struct NameRecordReader {
    const NameList* List = nullptr;
    long Count = 0;        ///< the RecordCount when reading started
    long Next = 1;         ///< the number of the record NextNameRecord gives next
    long BlockFirst = 1;   ///< the number of the first record in Block
    long BlockRecords = 0;
    long BlockLimit = 0;   ///< the records read at a time: NameBlockBytes' worth when 0
    std::vector<char> Block;
};

/// Starts reading list from its first record.
void StartReadingNames(NameRecordReader& reader, const NameList& list);

/// The 35 bytes of the next record, or nullptr after the last; a short last
/// fragment is filled out with blanks. The bytes stay valid until the next
/// call.
const char* NextNameRecord(NameRecordReader& reader);

/// What a name is compared by, its canonical form: without the blanks,
/// control bytes, DEL and FFh bytes at either end, every run of blanks inside
/// as one blank, cut to the 35 bytes a record holds (and without what the
/// cut leaves at the end), in proper case. The access check, the menu's
/// search and every other reader of the list compare names so, through
/// NameKey and RecordNamesKey; the list's records stay as they were stored.
std::string NameKey(const std::string& name);

/// True when the 35-byte record names key (a NameKey): the record's text in
/// the same canonical form equals key byte for byte. An empty key (a name of
/// blanks, control bytes and FFh bytes only) names no one and matches no
/// record, and a record whose canonical form is empty names no one.
bool RecordNamesKey(const char* record, const std::string& key);

/// True when the 35-byte record names anyone: its NameKey is not empty,
/// which it is only for a record of blanks, control bytes, DEL and FFh.
bool RecordNamesSomeone(const char* record);

/// A key (a NameKey) laid out for comparing records as bytes. Records are
/// stored in canonical form in the common case, so most of them are told
/// apart from the key, or found to name it, by their bytes alone.
struct NameKeyBytes {
    std::string Key;
    bool Bytes = false;                 ///< Key is in canonical form and not empty: the bytes may answer
    char Same[NameRecordLength] = {};   ///< Key padded with blanks to 35 bytes
    char OtherCase[NameRecordLength] = {};  ///< the same with each letter A to Z, a to z in the other case
    bool MayStart[256] = {};  ///< the first bytes of records that may name Key: its own in either case, edge bytes
};

/// Prepares key (a NameKey) for RecordNamesPreparedKey.
void PrepareNameKey(NameKeyBytes& prepared, const std::string& key);

/// RecordNamesKey(record, key.Key), for every record and key: the bytes of
/// the record are compared with the key's first, and the canonical
/// comparison is made only when they differ first at a byte that the
/// canonical form could drop (an edge byte). An empty key always takes the
/// canonical comparison.
bool RecordNamesPreparedKey(const NameKeyBytes& key, const char* record);

/// The number of the first record of the open list that names key (a
/// NameKey), 0 when none does. Costs about what reading the list costs.
long FindNameRecord(const NameList& list, const std::string& key);

/// FindNameRecord for each of keys, in one pass over the list: the number
/// of the first record that names each, 0 for one that none names.
std::vector<long> FindNameRecords(const NameList& list, const std::vector<std::string>& keys);

/// Up to this many names are each looked for with a search of the list
/// (FindNameRecord, RecordsNaming); for more, one pass over the list that
/// puts every record's name in canonical form costs less.
constexpr size_t NamesSearchedOneByOne = 4;

/// The list's lock while this node changes it.
struct NameListLock {
    DosFile File;  ///< the lock file, open while the lock is held
};

/// Takes the lock for a change of the list. The lock file is the file name
/// of what the list's name leads to (through any symbolic link) with ".LCK"
/// after it, beside that file; it is created when missing. A symbolic link
/// at the lock file's name is DoorError 75, never followed. While another
/// node holds the lock this waits quietly, a timer tick at a time, and after
/// ListLockWaitSeconds gives up with DoorError 32 (SharingViolation).
void LockNameList(NameListLock& lock, const std::string& listFileName);

/// Lets the lock go; nothing happens when it is not held.
void UnlockNameList(NameListLock& lock);

/// Writes name, cut to 35 bytes or padded with blanks, as record
/// RecordCount + 1 of a list opened for a change, in one write, then makes
/// the data durable (fdatasync) before it returns; a short fragment of 18 to
/// 34 bytes before it is filled out with blanks. When the write or the sync
/// fails (a full disk, a file size limit) the list is put back as it was, to
/// its old length, and the error is raised.
void AppendName(NameList& list, const std::string& name);

/// AppendName for several names. More than one record goes to the list as
/// a removal's new list does: the list and the records are written to the
/// list's temporary file (RemovalFilePath), synced and renamed over the
/// list, so that a reader sees the list whole before or whole after, and
/// never part of a record at its end, whenever the writer is stopped. The
/// list is then open again for the change. A failure leaves the list as it
/// was.
void AppendNames(NameList& list, const std::vector<std::string>& names);

/// AppendNames for more records than are held at once: next puts the next
/// block of whole 35-byte records in bytes and gives false with the last;
/// each block is written where the one before ended. One record in all is
/// appended in place, as AppendName does; more go through the temporary
/// file. A failure leaves the list as it was.
void AppendNameRecords(NameList& list, const std::function<bool(std::string& bytes)>& next);

/// True when the list file can be opened for reading; creates nothing.
bool NameListExists(const std::string& listFileName);

/// Removes record k, keeping the order of the others, and closes the list.
/// The caller holds the list's lock (LockNameList) from before it searched
/// the list until this returns.
///  1. whatever stands at the list's temporary name (RemovalFilePath: a
///     file left by a removal of this list that was stopped, a FIFO, a
///     symbolic link) is removed, never followed; no other change writes
///     that name, as the caller holds this list's lock;
///  2. the temporary file is made there, new (O_EXCL, O_NOFOLLOW);
///  3. the list is closed and opened again;  4. its RecordCount is taken;
///  5. every record but k is copied to the temporary file: for a list under
///     1 MiB the runs before and after k each in one copy by the kernel
///     (copy_file_range) where it can, without passing through the door;
///     from 1 MiB on, read into a buffer of half a MiB that goes to the disk
///     past the page cache (StraightWriter), so that no byte is copied into
///     the page cache and written back from there;
///  6. Progress.Section becomes DoorSection::RemovalReplace; the temporary file gets the list's
///     permission bits, is synced to disk (a list written past the page
///     cache is then asked back into it in the background, for the next
///     call) and both files are closed;
///  7. a pause of 2 seconds;
///  8. (the list is not deleted first: step 9 replaces it);
///  9. the temporary file is renamed over the list's file in one step;
/// 10. a list of fewer than 30 bytes (no record left) is deleted.
void RemoveRecord(NameList& list, long k);

/// Removes the records of these numbers (from 1; numbers past the end and
/// repeats count once) in one rewrite, keeping the order of the others, and
/// closes the list: RemoveRecord's steps 1 to 6, 9 and 10, without its
/// pause, as no caller waits on it (the expiry of entries, a removal of many
/// names from the shell). The caller holds the list's lock.
void RemoveRecordsAtOnce(NameList& list, std::vector<long> numbers);

/// RemoveRecord for every record of records (numbers from 1, in ascending
/// order) at once: one rewrite of the list through its temporary file, the
/// same steps, the others kept in their order. A number past the end is
/// passed over.
void RemoveRecords(NameList& list, const std::vector<long>& records);

/// The numbers of every record of the open list that names key (a NameKey),
/// in ascending order; none when no record does. One pass over the list, at
/// the cost of FindNameRecord.
std::vector<long> RecordsNaming(const NameList& list, const std::string& key);

/// RemoveRecord carried out up to and including step lastStep (0 to 10), then
/// left with both files closed, as when the door is stopped there. It lets
/// the removal be checked at every point at which it can be interrupted.
void RemoveRecordUpToStep(NameList& list, long k, int lastStep);

/// Waits n whole seconds on the seconds-since-midnight clock: from its
/// reading rounded to the nearest second (a half to the even one) until it
/// shows that plus n. The clock never wraps here, so midnight changes
/// nothing. Sleeps; reads no key and sends nothing, but a caller who hangs
/// up ends the call within a tick (WaitUntilTickWatchingCarrier).
void PauseSeconds(int seconds);

/// text without its trailing blanks; leading blanks stay.
std::string TrimTrailingBlanks(const std::string& text);

}  // namespace varnix
