// The name list file, its lock and the moderation pause: see name_list.h.
#include "moderation/name_list.h"

#include <algorithm>

#include "door/text_helpers.h"
#include "input/supervision.h"
#include "moderation/error_log.h"
#include "os/clock.h"
#include "waits/wait_loop.h"
#include "os/door_error.h"

const char* const RemovalFileName = "VARNIX.TMP";
const char* const LockFileSuffix = ".LCK";

namespace {

/// A list shorter than this holds no record (one record is 35 bytes).
constexpr long long SmallestList = 30;
constexpr int RemovalPauseSeconds = 2;
constexpr int LastRemovalStep = 10;
constexpr long BlockRecords = long(NameBlockBytes / NameRecordLength);

std::string AsNameRecord(const std::string& name) {
    std::string record = name.substr(0, NameRecordLength);
    record.resize(NameRecordLength, ' ');
    return record;
}

long long RecordStart(long recordNumber) { return (long long)(recordNumber - 1) * NameRecordLength; }

/// Writes blanks to bytes from..to of file, a block at a time.
void WriteBlanks(const DosFile& file, long long from, long long to) {
    const std::string blanks(NameBlockBytes, ' ');
    while (from < to) {
        size_t n = size_t(std::min<long long>(to - from, (long long)blanks.size()));
        WriteFileBytes(file, from, blanks.data(), n);
        from += (long long)n;
    }
}

/// Step 5 of the removal: every record of the list but k, in order, to
/// `to` from its start; the runs before and after k go unchanged, and a
/// short last fragment is filled out with blanks. Gives the bytes written.
long long CopyRecordsBut(const NameList& list, long k, long count, long long length, const DosFile& to) {
    long long records = std::min(length, (long long)count * NameRecordLength);
    long long skipFrom = records, skipTo = records;
    bool skips = k >= 1 && k <= count;
    if (skips) {
        skipFrom = RecordStart(k);
        skipTo = std::min(RecordStart(k + 1), records);
    }
    long long written = 0;
    if (RecordFileIsOpen(list.File)) {
        written = CopyFileBytes(list.File, 0, to, 0, skipFrom);
        written += CopyFileBytes(list.File, skipTo, to, written, records - skipTo);
    }
    long long wanted = (long long)(skips ? count - 1 : count) * NameRecordLength;
    WriteBlanks(to, written, wanted);
    return std::max(written, wanted);
}

// The seconds clock reads ticks / (1573040 / 86400) = ticks * 1080 / 19663,
// kept as a fraction so that rounding is exact.
constexpr int64_t SecondsNumerator = 1080;
constexpr int64_t SecondsDenominator = 19663;
static_assert(TicksPerDay * SecondsNumerator == 86400 * SecondsDenominator, "tick rate");

}  // namespace

void OpenNameList(NameList& list, const std::string& listFileName, ListAccess access) {
    list.FileName = listFileName;
    if (access == ListAccess::Change) {
        OpenRecordFile(list.File, listFileName, RecordOpen::ReadWriteCreate);
        return;
    }
    try {
        OpenRecordFile(list.File, listFileName, RecordOpen::ReadOnly);
    } catch (const DoorError& error) {
        if (error.Number != 53) throw;  // a list that is not there is an empty one
    }
}

void CloseNameList(NameList& list) { CloseRecordFile(list.File); }

long long NameListLength(const NameList& list) {
    return RecordFileIsOpen(list.File) ? RecordFileLength(list.File) : 0;
}

long RecordCountOfLength(long long length) {
    return long((length + NameRecordLength / 2) / NameRecordLength);
}

long RecordCount(const NameList& list) { return RecordCountOfLength(NameListLength(list)); }

std::string ReadNameRecord(const NameList& list, long recordNumber) {
    std::string record;
    if (RecordFileIsOpen(list.File)) record = ReadRecord(list.File, recordNumber, NameRecordLength);
    record.resize(NameRecordLength, ' ');
    return record;
}

void StartReadingNames(NameRecordReader& reader, const NameList& list) {
    reader.List = &list;
    reader.Count = RecordCount(list);
    reader.Next = 1;
    reader.BlockFirst = 1;
    reader.BlockRecords = 0;
}

const char* NextNameRecord(NameRecordReader& reader) {
    if (reader.Next > reader.Count) return nullptr;
    if (reader.Next >= reader.BlockFirst + reader.BlockRecords) {
        long records = std::min(reader.Count - reader.Next + 1, BlockRecords);
        size_t want = size_t(records) * NameRecordLength;
        // Only what is read is filled: a short list touches no more memory than it needs.
        if (reader.Block.size() < want) reader.Block.resize(want);
        size_t got = ReadFileBytes(reader.List->File, RecordStart(reader.Next), reader.Block.data(), want);
        std::fill(reader.Block.begin() + long(got), reader.Block.begin() + long(want), ' ');
        reader.BlockFirst = reader.Next;
        reader.BlockRecords = records;
    }
    const char* record = reader.Block.data() + size_t(reader.Next - reader.BlockFirst) * NameRecordLength;
    ++reader.Next;
    return record;
}

std::string NameKey(const std::string& name) {
    std::string key = TrimTrailingBlanks(name.substr(0, NameRecordLength));
    ProperCase(key);
    return key;
}

bool RecordNamesKey(const char* record, const std::string& key) {
    const size_t n = key.size();
    if (n > size_t(NameRecordLength)) return false;
    // Most records differ in length from the key: the byte after the key's
    // length must be a blank and the last of its length must not be.
    if (n < size_t(NameRecordLength) && record[n] != ' ') return false;
    if (n > 0 && record[n - 1] == ' ') return false;
    for (size_t i = 0; i < n; ++i)
        if (ProperCasedByte(record, i) != key[i]) return false;
    for (size_t i = n + 1; i < size_t(NameRecordLength); ++i)
        if (record[i] != ' ') return false;
    return true;
}

long FindNameRecord(const NameList& list, const std::string& key) {
    NameRecordReader reader;
    StartReadingNames(reader, list);
    while (const char* record = NextNameRecord(reader))
        if (RecordNamesKey(record, key)) return reader.Next - 1;
    return 0;
}

namespace {

/// Opens the lock file beside the list's file at listPath for writing. One
/// that this node creates gets the list's permission bits, so that every
/// user whom the sysop lets change the list may also take its lock.
void OpenLockFile(DosFile& lockFile, const std::string& listPath) {
    const std::string lockPath = listPath + LockFileSuffix;
    try {
        OpenLinuxRecordFile(lockFile, lockPath, RecordOpen::CreateNew);
    } catch (const DoorError&) {
        OpenLinuxRecordFile(lockFile, lockPath, RecordOpen::ReadWriteCreate);  // there already
        return;
    }
    DosFile list;
    try {
        OpenLinuxRecordFile(list, listPath, RecordOpen::ReadOnly);
    } catch (const DoorError&) {
        return;  // no list yet: the lock file keeps the usual bits
    }
    KeepFileMode(lockFile, list);
}

}  // namespace

void LockNameList(NameListLock& lock, const std::string& listFileName) {
    OpenLockFile(lock.File, FinalLinuxPath(listFileName));
    const int64_t giveUp = UnwrappedTicks() + int64_t(ListLockWaitSeconds * TicksPerSecond + 0.5);
    for (;;) {
        if (TryLockRecordFile(lock.File)) return;
        int64_t now = UnwrappedTicks();
        if (now >= giveUp) {
            CloseRecordFile(lock.File);
            RaiseDoorError(SharingViolation, "cannot change " + listFileName + ": another node is changing it");
        }
        PauseWatchingCarrier(1);  // a caller who hangs up meanwhile ends the call
    }
}

void UnlockNameList(NameListLock& lock) { CloseRecordFile(lock.File); }

void AppendName(NameList& list, const std::string& name) {
    const long long length = NameListLength(list);
    const long count = RecordCountOfLength(length);
    const long long end = (long long)count * NameRecordLength;
    // A fragment of 18 to 34 bytes counts as a record: it is filled out, so
    // that it reads the same afterwards and no hole of NUL bytes is left. A
    // fragment of 17 bytes or less is no record and is written over.
    std::string bytes = length < end ? std::string(size_t(end - length), ' ') : std::string();
    bytes += AsNameRecord(name);
    std::string writtenOver(size_t(std::max(0LL, length - end)), ' ');
    if (!writtenOver.empty()) writtenOver.resize(ReadFileBytes(list.File, end, &writtenOver[0], writtenOver.size()));
    try {
        WriteFileBytes(list.File, std::min(length, end), bytes.data(), bytes.size());
    } catch (const DoorError&) {
        // Part of the record may be on disk: the list goes back to what it
        // was, so that no partial record is left to be counted.
        try {
            SetRecordFileLength(list.File, length);
            WriteFileBytes(list.File, end, writtenOver.data(), writtenOver.size());
        } catch (const DoorError&) {
            // The first failure is the one to report.
        }
        throw;
    }
}

bool NameListExists(const std::string& listFileName) { return FileExists(listFileName) != 0; }

void RemoveRecordUpToStep(NameList& list, long k, int lastStep) {
    const std::string listPath = FinalLinuxPath(list.FileName);
    const std::string temporaryPath = LinuxSiblingPath(listPath, RemovalFileName);
    DosFile temporary;
    auto stopHere = [&](int step) {
        if (step < lastStep) return false;
        CloseRecordFile(temporary);
        CloseNameList(list);
        return true;
    };
    if (stopHere(0)) return;
    RemoveLinuxEntry(temporaryPath);  // 1
    if (stopHere(1)) return;
    OpenLinuxRecordFile(temporary, temporaryPath, RecordOpen::CreateNew);  // 2
    if (stopHere(2)) return;
    CloseNameList(list);  // 3
    OpenNameList(list, list.FileName, ListAccess::Read);
    if (stopHere(3)) return;
    const long long length = NameListLength(list);  // 4
    const long count = RecordCountOfLength(length);
    if (stopHere(4)) return;
    const long long written = CopyRecordsBut(list, k, count, length, temporary);  // 5
    if (stopHere(5)) return;
    SectionNumber = 11900;  // 6
    if (RecordFileIsOpen(list.File)) KeepFileMode(temporary, list.File);
    SyncRecordFile(temporary);
    CloseRecordFile(temporary);
    CloseNameList(list);
    if (stopHere(6)) return;
    PauseSeconds(RemovalPauseSeconds);  // 7
    if (stopHere(7)) return;
    // 8: the old list stays in place until the new one replaces it.
    if (stopHere(8)) return;
    RenameLinuxFile(temporaryPath, listPath);  // 9
    if (stopHere(9)) return;
    if (written < SmallestList) DeleteLinuxFile(listPath);  // 10
}

void RemoveRecord(NameList& list, long k) { RemoveRecordUpToStep(list, k, LastRemovalStep); }

int64_t PauseEndTick(int64_t startTick, int seconds) {
    int64_t scaled = startTick * SecondsNumerator;
    int64_t start = scaled / SecondsDenominator;
    int64_t twiceRest = 2 * (scaled % SecondsDenominator);
    if (twiceRest > SecondsDenominator || (twiceRest == SecondsDenominator && start % 2 != 0)) ++start;
    int64_t target = start + seconds;
    if (target <= 0) return 0;
    // The first tick whose seconds reading is at least target.
    return (target * SecondsDenominator + SecondsNumerator - 1) / SecondsNumerator;
}

void PauseSeconds(int seconds) { WaitUntilTickWatchingCarrier(PauseEndTick(UnwrappedTicks(), seconds)); }

std::string TrimTrailingBlanks(const std::string& text) {
    size_t end = text.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}
