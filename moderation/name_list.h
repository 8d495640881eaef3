// The name list: a flat file of 35-byte records, no header, no separators, no
// line ends. Record i (from 1) is bytes (i - 1) * 35 to i * 35 - 1; a name is
// stored left-aligned, padded with blanks, cut to 35 bytes. Every operation
// but the existence test opens the file read-write and creates it empty when
// missing; each opens it for one operation and closes it again.
//
// A removal rewrites the list through VARNIX.TMP, kept in the list's own
// directory so that the temporary file can take the list's name in one
// atomic rename: at every moment either the old list or the new one is in
// place, whatever stops the door, and a list on another file system than
// the current directory is handled the same way.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dos_file.h"

constexpr int NameRecordLength = 35;

/// The name of the removal's temporary file, beside the list.
extern const char* const RemovalFileName;

/// An open list file.
struct NameList {
    DosFile File;
    std::string FileName;  ///< the list's DOS path, as the configuration gives it
};

/// Opens the list read-write, creating it empty when missing. Throws
/// DoorError 76 for a missing directory, 75 when it may not be opened so.
void OpenNameList(NameList& list, const std::string& listFileName);

/// Closes the list; nothing happens when it is not open.
void CloseNameList(NameList& list);

/// The list file's length in bytes.
long long NameListLength(const NameList& list);

/// The number of records in a file of `length` bytes: length / 35 rounded,
/// a trailing fragment of 18 to 34 bytes counting as one more record.
long RecordCountOfLength(long long length);

/// The number of records in the open list (RecordCountOfLength).
long RecordCount(const NameList& list);

/// The 35 bytes of record recordNumber (from 1); bytes missing from a short
/// last fragment, or past the end, read as blanks.
std::string ReadNameRecord(const NameList& list, long recordNumber);

/// Writes name, cut to 35 bytes or padded with blanks, as record
/// RecordCount + 1. A short fragment it leaves behind is filled with blanks.
void AppendName(NameList& list, const std::string& name);

/// True when the list file can be opened for reading; creates nothing.
bool NameListExists(const std::string& listFileName);

/// Removes record k, keeping the order of the others, and closes the list:
///  1. a leftover VARNIX.TMP beside the list is deleted;
///  2. VARNIX.TMP is created beside the list;
///  3. the list is closed and opened again;  4. its RecordCount is taken;
///  5. every record but k is copied to VARNIX.TMP;
///  6. SectionNumber becomes 11900; VARNIX.TMP is synced to disk and both
///     files are closed;  7. a pause of 2 seconds;
///  8. (the list is not deleted first: step 9 replaces it);
///  9. VARNIX.TMP is renamed over the list in one step;
/// 10. a list of fewer than 30 bytes (no record left) is deleted.
void RemoveRecord(NameList& list, long k);

/// RemoveRecord carried out up to and including step lastStep (0 to 10), then
/// left with both files closed, as when the door is stopped there. It lets
/// the removal be checked at every point at which it can be interrupted.
void RemoveRecordUpToStep(NameList& list, long k, int lastStep);

/// Waits n whole seconds on the seconds-since-midnight clock: from its
/// reading rounded to the nearest second (a half to the even one) until it
/// shows that plus n. The clock never wraps here, so midnight changes
/// nothing. Sleeps; reads no key, watches nothing, sends nothing.
void PauseSeconds(int seconds);

/// The first tick at which a pause of `seconds` that starts at startTick
/// ends (ticks as UnwrappedTicks counts them).
int64_t PauseEndTick(int64_t startTick, int seconds);

/// text without its trailing blanks; leading blanks stay.
std::string TrimTrailingBlanks(const std::string& text);
