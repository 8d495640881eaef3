// The name list file and the moderation pause: see name_list.h.
#include "moderation/name_list.h"

#include "moderation/error_log.h"
#include "platform/clock.h"
#include "door/text_helpers.h"

const char* const RemovalFileName = "VARNIX.TMP";

namespace {

/// A list shorter than this holds no record (one record is 35 bytes).
constexpr long long SmallestList = 30;
constexpr int RemovalPauseSeconds = 2;
constexpr int LastRemovalStep = 10;

std::string AsNameRecord(const std::string& name) {
    std::string record = name.substr(0, NameRecordLength);
    record.resize(NameRecordLength, ' ');
    return record;
}

// The seconds clock reads ticks / (1573040 / 86400) = ticks * 1080 / 19663,
// kept as a fraction so that rounding is exact.
constexpr int64_t SecondsNumerator = 1080;
constexpr int64_t SecondsDenominator = 19663;
static_assert(TicksPerDay * SecondsNumerator == 86400 * SecondsDenominator, "tick rate");

}  // namespace

void OpenNameList(NameList& list, const std::string& listFileName) {
    list.FileName = listFileName;
    OpenRecordFile(list.File, listFileName);
}

void CloseNameList(NameList& list) { CloseRecordFile(list.File); }

long long NameListLength(const NameList& list) { return RecordFileLength(list.File); }

long RecordCountOfLength(long long length) {
    return long((length + NameRecordLength / 2) / NameRecordLength);
}

long RecordCount(const NameList& list) { return RecordCountOfLength(NameListLength(list)); }

std::string ReadNameRecord(const NameList& list, long recordNumber) {
    std::string record = ReadRecord(list.File, recordNumber, NameRecordLength);
    record.resize(NameRecordLength, ' ');
    return record;
}

void AppendName(NameList& list, const std::string& name) {
    long count = RecordCount(list);
    long long length = NameListLength(list);
    long long end = (long long)count * NameRecordLength;
    // A fragment of 18 to 34 bytes counts as a record: fill it out, so that
    // it reads the same afterwards and no hole of NUL bytes is left.
    if (length < end) WriteRecord(list.File, count, NameRecordLength, ReadNameRecord(list, count));
    WriteRecord(list.File, count + 1, NameRecordLength, AsNameRecord(name));
}

bool NameListExists(const std::string& listFileName) { return FileExists(listFileName) != 0; }

void RemoveRecordUpToStep(NameList& list, long k, int lastStep) {
    const std::string temporaryName = DosSiblingPath(list.FileName, RemovalFileName);
    DosFile temporary;
    auto stopHere = [&](int step) {
        if (step < lastStep) return false;
        CloseRecordFile(temporary);
        CloseNameList(list);
        return true;
    };
    if (stopHere(0)) return;
    if (FileExists(temporaryName) != 0) DeleteDosFile(temporaryName);  // 1
    if (stopHere(1)) return;
    OpenRecordFile(temporary, temporaryName);  // 2
    long written = 0;
    if (stopHere(2)) return;
    CloseNameList(list);  // 3
    OpenNameList(list, list.FileName);
    if (stopHere(3)) return;
    long count = RecordCount(list);  // 4
    if (stopHere(4)) return;
    for (long i = 1; i <= count; ++i) {  // 5
        if (i == k) continue;
        WriteRecord(temporary, ++written, NameRecordLength, ReadNameRecord(list, i));
    }
    if (stopHere(5)) return;
    SectionNumber = 11900;  // 6
    KeepFileMode(temporary, list.FileName);
    SyncRecordFile(temporary);
    CloseRecordFile(temporary);
    CloseNameList(list);
    if (stopHere(6)) return;
    PauseSeconds(RemovalPauseSeconds);  // 7
    if (stopHere(7)) return;
    // 8: the old list stays in place until the new one replaces it.
    if (stopHere(8)) return;
    RenameDosFile(temporaryName, list.FileName);  // 9
    if (stopHere(9)) return;
    OpenNameList(list, list.FileName);  // 10
    long long length = NameListLength(list);
    CloseNameList(list);
    if (length < SmallestList) DeleteDosFile(list.FileName);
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

void PauseSeconds(int seconds) { SleepUntilTick(PauseEndTick(UnwrappedTicks(), seconds)); }

std::string TrimTrailingBlanks(const std::string& text) {
    size_t end = text.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}
