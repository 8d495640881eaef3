// The name list file, its lock and the moderation pause: see name_list.h.
#include "moderation/name_list.h"

#include <algorithm>
#include <functional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define VARNIX_WIDE_COMPARE 1
// The C library's header of what the processor offers is C (its _Bool
// is GCC's extension in C++, which clang does not take).
#if __has_include(<sys/platform/x86.h>) && !defined(__clang__)
#include <sys/platform/x86.h>
#endif
#endif

#include "door/text_helpers.h"
#include "input/supervision.h"
#include "moderation/call_progress.h"
#include "os/clock.h"
#include "os/ending_signal.h"
#include "waits/wait_loop.h"
#include "os/door_error.h"

namespace varnix {

const char* const RemovalFileSuffix = ".TMP";
const char* const LockFileSuffix = ".LCK";

namespace {

/// A list shorter than this holds no record (one record is 35 bytes).
constexpr long long SmallestList = 30;
constexpr int RemovalPauseSeconds = 2;
constexpr int LastRemovalStep = 10;
constexpr long BlockRecords = long(NameBlockBytes / NameRecordLength);
/// The search reads the list this many records at a time (256 KiB less 64
/// bytes): a quarter as many reads as with NameBlockBytes, and a block that
/// still stays in the processor's second-level cache between the read that
/// fills it and the pass that compares it.
constexpr long SearchBlockRecords = 4 * BlockRecords;
/// A removal's copy of the list goes this many records at a time, and asks
/// between them whether an ending signal has come (os/ending_signal.h): a
/// big list does not hold the door's ending up.
constexpr long long CopyRunRecords = 32768;

std::string AsNameRecord(const std::string& name) {
    std::string record = name.substr(0, NameRecordLength);
    record.resize(NameRecordLength, ' ');
    return record;
}

long long RecordStart(long recordNumber) { return (long long)(recordNumber - 1) * NameRecordLength; }

/// From this length on, a removal writes the new list past the page cache
/// (StraightWriter): about 30,000 names, where the copy into the page cache
/// and its writeback start to cost more than the reads into a buffer.
constexpr long long StraightRemovalFrom = 1LL << 20;

/// Where step 5 of a removal puts the records it keeps: the kernel's copy
/// into the temporary file for a short list, the straight writer for a long
/// one.
struct RemovalCopy {
    const DosFile& To;
    StraightWriter* Straight;  ///< null for the kernel's copy
    long long Written = 0;
};

/// Copies length bytes of the list from offset to the end of what the
/// removal wrote, in runs of CopyRunRecords records; an ending signal ends
/// the door between two runs, the temporary file left as a failed removal
/// leaves it.
void CopyRun(RemovalCopy& copy, const DosFile& from, long long offset, long long length) {
    const long long run = CopyRunRecords * NameRecordLength;
    long long done = 0;
    while (done < length) {
        EndIfSignalled();
        long long want = std::min(run, length - done);
        long long got = copy.Straight != nullptr
                            ? StraightCopyFrom(*copy.Straight, from, offset + done, want)
                            : CopyFileBytes(from, offset + done, copy.To, copy.Written, want);
        done += got;
        copy.Written += got;
        if (got < want) break;  // the end of `from`
    }
}

/// Writes blanks from the end of what the removal wrote up to byte `to`.
void FillWithBlanks(RemovalCopy& copy, long long to) {
    if (copy.Written >= to) return;
    if (copy.Straight != nullptr) {
        StraightFill(*copy.Straight, ' ', to - copy.Written);
    } else {
        const std::string blanks(NameBlockBytes, ' ');
        for (long long at = copy.Written; at < to;) {
            size_t n = size_t(std::min<long long>(to - at, (long long)blanks.size()));
            WriteFileBytes(copy.To, at, blanks.data(), n);
            at += (long long)n;
        }
    }
    copy.Written = to;
}

/// Step 5 of the removal: every record of the list but those of skip (in
/// ascending order), in order, to `to` from its start; the runs between them
/// go unchanged, and a short last fragment is filled out with blanks. Gives
/// the bytes written.
long long CopyRecordsBut(const NameList& list, const std::vector<long>& skip, long count, long long length,
                         const DosFile& to) {
    const long long records = std::min(length, (long long)count * NameRecordLength);
    const bool open = RecordFileIsOpen(list.File);
    StraightWriter straight;
    RemovalCopy copy{to, nullptr};
    if (open && length >= StraightRemovalFrom) {
        StartStraightWrite(straight, to);
        copy.Straight = &straight;
    }
    long long from = 0;
    long skipped = 0;
    for (long k : skip) {
        if (k < 1 || k > count || RecordStart(k) < from) continue;
        if (open) CopyRun(copy, list.File, from, RecordStart(k) - from);
        from = std::min(RecordStart(k + 1), records);
        ++skipped;
    }
    if (open) CopyRun(copy, list.File, from, records - from);
    FillWithBlanks(copy, (long long)(count - skipped) * NameRecordLength);
    if (copy.Straight != nullptr) FinishStraightWrite(straight);
    return copy.Written;
}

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
        // A list that is not there is an empty one; a symbolic link that
        // leads nowhere (a share that is not mounted) is not.
        if (error.Number != DoorErrorNumber::FileNotFound) throw;
        if (DosPathIsLink(listFileName))
            RaiseDoorError(DoorErrorNumber::FileNotFound,
                           "cannot open " + listFileName + ": a symbolic link to a file that does not exist");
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
        EndIfSignalled();  // a long read of a big list ends with the door
        long records = std::min(reader.Count - reader.Next + 1, reader.BlockLimit > 0 ? reader.BlockLimit : BlockRecords);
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

namespace {

/// A byte that the canonical form drops at either end of a name: a blank, a
/// control byte (TAB, CR, NUL ...), DEL, and FFh, which the PC shows as a
/// blank.
bool IsEdgeByte(char c) {
    unsigned char b = static_cast<unsigned char>(c);
    return b <= 0x20 || b == 0x7f || b == 0xff;
}

/// The canonical text of the bytes from..to: without edge bytes at either
/// end, every run of blanks inside as one blank.
std::string CanonicalText(const char* from, const char* to) {
    while (from < to && IsEdgeByte(*from)) ++from;
    while (to > from && IsEdgeByte(to[-1])) --to;
    std::string text;
    text.reserve(size_t(to - from));
    for (const char* p = from; p < to; ++p)
        if (*p != ' ' || p[-1] != ' ') text.push_back(*p);
    return text;
}

/// c in capitals when it is one of a to z (the first byte of a name in
/// proper case).
inline char UpperLetterOf(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

/// The byte at a name's place in proper case, given the byte kept before
/// it (a blank before the first byte: it is a capital), by ProperCase's rule.
inline char ProperCasedAfter(char previous, char c) {
    const char pair[2] = {previous, c};
    return ProperCasedByte(pair, 1);
}

}  // namespace

std::string NameKey(const std::string& name) {
    std::string key = CanonicalText(name.data(), name.data() + name.size());
    // A record holds 35 bytes: the name is compared on as many of them.
    if (key.size() > size_t(NameRecordLength)) key = CanonicalText(key.data(), key.data() + NameRecordLength);
    ProperCase(key);
    return key;
}

bool RecordNamesSomeone(const char* record) {
    return !std::all_of(record, record + NameRecordLength, IsEdgeByte);
}

bool RecordNamesKey(const char* record, const std::string& key) {
    // The record's canonical text in proper case is walked byte by byte
    // against the key, without being built. Most records differ from the
    // key in their first byte, which is a capital: that is looked at first.
    const size_t n = key.size();
    const char* p = record;
    const char* end = record + NameRecordLength;
    // An empty key names no one, and a record of edge bytes alone names no one.
    if (n == 0) return false;
    while (p < end && IsEdgeByte(*p)) ++p;
    if (p == end || UpperLetterOf(*p) != key[0]) return false;
    char previous = *p++;
    size_t k = 1;
    for (; p < end; ++p) {
        char c = *p;
        if (c == ' ' && previous == ' ') continue;  // a run of blanks counts as one
        if (k == n) break;
        if (ProperCasedAfter(previous, c) != key[k]) return false;
        previous = c;
        ++k;
    }
    if (k != n) return false;
    // The key is used up: what is left of the record must be edge bytes.
    // (A blank that came just before is one of them.)
    for (; p < end; ++p)
        if (!IsEdgeByte(*p)) return false;
    return true;
}

void PrepareNameKey(NameKeyBytes& prepared, const std::string& key) {
    // The byte comparison stands for the canonical one only for a key in
    // canonical form: one that starts with no edge byte (a record that
    // agrees with it in its first byte is not cut at its front), holds no
    // run of blanks and is in proper case. An empty key is left to the
    // canonical comparison.
    prepared.Key = key;
    prepared.Bytes = !key.empty() && key.size() <= size_t(NameRecordLength) && NameKey(key) == key;
    for (int i = 0; i < NameRecordLength; ++i) {
        char c = i < int(key.size()) ? key[size_t(i)] : ' ';
        prepared.Same[i] = c;
        prepared.OtherCase[i] = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
    }
    for (int b = 0; b < 256; ++b)
        prepared.MayStart[b] = char(b) == prepared.Same[0] || char(b) == prepared.OtherCase[0] || IsEdgeByte(char(b));
}

namespace {

/// What the bytes alone tell of whether a record names the key: yes, no, or
/// only the canonical comparison can tell.
enum class ByteAnswer { Names, NamesNot, Canonical };

// Up to the first byte that is not the key's (padded with blanks) in either
// case, the record is the key in another case, which proper case forgives.
// When there is no such byte the record is the key with blanks after it.
// When there is one and it is no edge byte, the canonical text of the record
// differs from the key there, or goes on past its end: only a byte that the
// canonical form drops or folds (a blank of a run, a byte at either end)
// leaves the answer to the canonical comparison. differing and edge have bit
// i set for byte i.
inline ByteAnswer AnswerOfBytes(uint32_t differing, uint32_t edge) {
    if (differing == 0) return ByteAnswer::Names;
    return (differing & (0u - differing) & edge) != 0 ? ByteAnswer::Canonical : ByteAnswer::NamesNot;
}

#if defined(__SSE2__)

/// The key's bytes as the three overlapping 16-byte lanes that cover a
/// record: bytes 0-15, 16-31 and 19-34. A letter of the key is compared in
/// small letters, with 20h set in the record's byte at its place (only its
/// capital and its small letter give that small letter so); any other byte
/// as it is.
struct KeyLanes {
    __m128i Fold[3], Want[3];
};

constexpr int LaneStart[3] = {0, 16, 19};

inline KeyLanes LanesOf(const NameKeyBytes& key) {
    KeyLanes lanes;
    char fold[NameRecordLength], want[NameRecordLength];
    for (int i = 0; i < NameRecordLength; ++i) {
        const bool letter = key.Same[i] != key.OtherCase[i];
        fold[i] = letter ? char(0x20) : char(0);
        want[i] = char(key.Same[i] | fold[i]);
    }
    for (int i = 0; i < 3; ++i) {
        lanes.Fold[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(fold + LaneStart[i]));
        lanes.Want[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(want + LaneStart[i]));
    }
    return lanes;
}

inline __m128i LoadLane(const char* record, int lane) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(record + LaneStart[lane]));
}

/// Bit i set for each of the 16 bytes that is not the key's in either case.
inline uint32_t DifferingBytes(const KeyLanes& key, int lane, __m128i bytes) {
    const __m128i agree = _mm_cmpeq_epi8(_mm_or_si128(bytes, key.Fold[lane]), key.Want[lane]);
    return ~unsigned(_mm_movemask_epi8(agree)) & 0xffffu;
}

/// Bit i set for each of the 16 bytes that is an edge byte (IsEdgeByte).
inline uint32_t EdgeBytes(__m128i bytes) {
    const __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(0x20)), bytes);
    const __m128i high = _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(0x7f)), _mm_cmpeq_epi8(bytes, _mm_set1_epi8(-1)));
    return unsigned(_mm_movemask_epi8(_mm_or_si128(low, high)));
}

/// True when the record's first 16 bytes show that it does not name the key,
/// or when they are the key's and the next 16 show it: the test that settles
/// most records, in a list of names that share a long beginning too.
inline bool BytesNameNot(const KeyLanes& key, const char* record) {
    __m128i bytes = LoadLane(record, 0);
    uint32_t differing = DifferingBytes(key, 0, bytes);
    if (differing == 0) {
        bytes = LoadLane(record, 1);
        differing = DifferingBytes(key, 1, bytes);
    }
    return (differing & (0u - differing) & ~EdgeBytes(bytes)) != 0;
}

inline ByteAnswer CompareRecordBytes(const KeyLanes& key, const char* record) {
    for (int lane = 0; lane < 2; ++lane) {
        const __m128i bytes = LoadLane(record, lane);
        const uint32_t differing = DifferingBytes(key, lane, bytes);
        if (differing != 0) return AnswerOfBytes(differing, EdgeBytes(bytes));
    }
    // Bytes 32-34 are the last three of the lane that starts at 19.
    const __m128i bytes = LoadLane(record, 2);
    return AnswerOfBytes(DifferingBytes(key, 2, bytes) >> 13, EdgeBytes(bytes) >> 13);
}

#else

struct KeyLanes {
    const NameKeyBytes* Key;
};

inline KeyLanes LanesOf(const NameKeyBytes& key) { return KeyLanes{&key}; }

inline ByteAnswer CompareRecordBytes(const KeyLanes& lanes, const char* record) {
    for (int i = 0; i < NameRecordLength; ++i) {
        if (record[i] != lanes.Key->Same[i] && record[i] != lanes.Key->OtherCase[i])
            return IsEdgeByte(record[i]) ? ByteAnswer::Canonical : ByteAnswer::NamesNot;
    }
    return ByteAnswer::Names;
}

inline bool BytesNameNot(const KeyLanes& key, const char* record) {
    return CompareRecordBytes(key, record) == ByteAnswer::NamesNot;
}

#endif

}  // namespace

bool RecordNamesPreparedKey(const NameKeyBytes& key, const char* record) {
    if (key.Bytes) {
        ByteAnswer answer = CompareRecordBytes(LanesOf(key), record);
        if (answer != ByteAnswer::Canonical) return answer == ByteAnswer::Names;
    }
    return RecordNamesKey(record, key.Key);
}

namespace {

/// Whether a record the bytes could not settle names the key: the whole
/// byte comparison, then the canonical one where it leaves the answer.
inline bool NamesAfterAll(const NameKeyBytes& key, const KeyLanes& lanes, const char* record) {
    const ByteAnswer answer = CompareRecordBytes(lanes, record);
    return answer == ByteAnswer::Names || (answer == ByteAnswer::Canonical && RecordNamesKey(record, key.Key));
}

/// The index (from 0) of the first of the n records at block that names the
/// prepared key, n when none does: four records at a time by their first
/// bytes (a record that starts with a byte other than the key's, in either
/// case, and no edge byte names no one), then through the test that settles
/// most of the others, the rest one at a time through the whole comparison.
long FindInBlockNarrow(const NameKeyBytes& key, const char* block, long n) {
    long i = 0;
    const KeyLanes lanes = LanesOf(key);
    const bool* mayStart = key.MayStart;
    auto first = [&](long at) { return unsigned(mayStart[static_cast<unsigned char>(block[at * NameRecordLength])]); };
    for (;;) {
        while (i + 4 <= n) {
            if (!(first(i) | first(i + 1) | first(i + 2) | first(i + 3))) {
                i += 4;
                continue;
            }
            if (unsigned(BytesNameNot(lanes, block + i * NameRecordLength)) &
                unsigned(BytesNameNot(lanes, block + (i + 1) * NameRecordLength)) &
                unsigned(BytesNameNot(lanes, block + (i + 2) * NameRecordLength)) &
                unsigned(BytesNameNot(lanes, block + (i + 3) * NameRecordLength))) {
                i += 4;
                continue;
            }
            break;
        }
        const long upTo = std::min(n, i + 4);
        for (; i < upTo; ++i)
            if (NamesAfterAll(key, lanes, block + i * NameRecordLength)) return i;
        if (i >= n) return n;
    }
}

#if defined(VARNIX_WIDE_COMPARE)

/// IsEdgeByte for every byte value, looked up.
struct EdgeByteTable {
    bool Of[256];
    EdgeByteTable() {
        for (int b = 0; b < 256; ++b) Of[b] = IsEdgeByte(char(b));
    }
};

const EdgeByteTable EdgeBytesTable;

/// The key's first 32 bytes as one 32-byte lane, folded as KeyLanes's.
struct WideLane {
    __m256i Fold, Want;
};

__attribute__((target("avx2"))) inline WideLane WideLaneOf(const NameKeyBytes& key) {
    alignas(32) char fold[32], want[32];
    for (int i = 0; i < 32; ++i) {
        const bool letter = key.Same[i] != key.OtherCase[i];
        fold[i] = letter ? char(0x20) : char(0);
        want[i] = char(key.Same[i] | fold[i]);
    }
    return WideLane{_mm256_load_si256(reinterpret_cast<const __m256i*>(fold)),
                    _mm256_load_si256(reinterpret_cast<const __m256i*>(want))};
}

/// True when the record's first 32 bytes leave its answer open: they are
/// all the key's (in either case), or the first that is not is an edge
/// byte. Any other record names no one: its canonical text differs from the
/// key at that byte, or goes on past the key's end. For a key of fewer than
/// 32 bytes (ShortKey) byte 31 of the padded key is a blank, so that a
/// record whose 32 bytes all agree has a blank, an edge byte, there: the
/// look at byte 31 answers for it too.
template <bool ShortKey>
__attribute__((target("avx2"))) inline unsigned WideOpen(const WideLane& lane, const char* record) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(record));
    const unsigned agree =
        unsigned(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_or_si256(bytes, lane.Fold), lane.Want)));
    const unsigned differing = ~agree;
    // The top bit stands in for a record whose 32 bytes all agree; the
    // test of differing settles that case on its own.
    const unsigned first = unsigned(__builtin_ctz(differing | 0x80000000u));
    const unsigned edge = unsigned(EdgeBytesTable.Of[static_cast<unsigned char>(record[first])]);
    return ShortKey ? edge : unsigned(differing == 0) | edge;
}

/// FindInBlockNarrow with one 32-byte compare for each record, eight
/// records in a row before a branch.
template <bool ShortKey>
__attribute__((target("avx2"))) long FindInBlockWide(const NameKeyBytes& key, const char* block, long n) {
    const WideLane lane = WideLaneOf(key);
    const KeyLanes lanes = LanesOf(key);
    long i = 0;
    for (;;) {
        while (i + 8 <= n) {
            const char* p = block + i * NameRecordLength;
            unsigned open = 0;
            for (int r = 0; r < 8; ++r) open |= WideOpen<ShortKey>(lane, p + r * NameRecordLength);
            if (open == 0) {
                i += 8;
                continue;
            }
            break;
        }
        const long upTo = std::min(n, i + 8);
        for (; i < upTo; ++i) {
            const char* record = block + i * NameRecordLength;
            if (WideOpen<ShortKey>(lane, record) && NamesAfterAll(key, lanes, record)) return i;
        }
        if (i >= n) return n;
    }
}

/// Whether the processor and the system let the search use AVX2. The C
/// library's answer, found as it started, is read: asking the processor
/// again (cpuid) costs a call more than the whole search of a short list
/// under a hypervisor, which traps every cpuid.
bool WideCompare() {
#if defined(CPU_FEATURE_ACTIVE)
    static const bool usable = CPU_FEATURE_ACTIVE(AVX2);
#else
    static const bool usable = __builtin_cpu_supports("avx2");
#endif
    return usable;
}

#endif

long FindInBlock(const NameKeyBytes& key, const char* block, long n) {
    if (!key.Bytes) {
        for (long i = 0; i < n; ++i)
            if (RecordNamesKey(block + i * NameRecordLength, key.Key)) return i;
        return n;
    }
#if defined(VARNIX_WIDE_COMPARE)
    if (WideCompare())
        return key.Key.size() < 32 ? FindInBlockWide<true>(key, block, n) : FindInBlockWide<false>(key, block, n);
#endif
    return FindInBlockNarrow(key, block, n);
}

/// Calls found(number) for each record of the open list that names key, in
/// order, until it returns false.
template <typename Found>
void SearchList(const NameList& list, const std::string& key, Found found) {
    NameKeyBytes prepared;
    PrepareNameKey(prepared, key);
    NameRecordReader reader;
    StartReadingNames(reader, list);
    reader.BlockLimit = SearchBlockRecords;
    // A block at a time, its records compared in one pass.
    while (NextNameRecord(reader) != nullptr) {
        const char* block = reader.Block.data();
        for (long at = 0; at < reader.BlockRecords;) {
            at += FindInBlock(prepared, block + at * NameRecordLength, reader.BlockRecords - at);
            if (at >= reader.BlockRecords) break;
            if (!found(reader.BlockFirst + at)) return;
            ++at;
        }
        reader.Next = reader.BlockFirst + reader.BlockRecords;
    }
}

}  // namespace

long FindNameRecord(const NameList& list, const std::string& key) {
    long first = 0;
    SearchList(list, key, [&](long number) {
        first = number;
        return false;
    });
    return first;
}

std::vector<long> FindNameRecords(const NameList& list, const std::vector<std::string>& keys) {
    std::vector<long> first(keys.size(), 0);
    std::vector<NameKeyBytes> prepared(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) PrepareNameKey(prepared[i], keys[i]);
    size_t left = keys.size();
    NameRecordReader reader;
    StartReadingNames(reader, list);
    reader.BlockLimit = SearchBlockRecords;
    // Each block, once read, is compared with every key not found yet.
    while (left > 0 && NextNameRecord(reader) != nullptr) {
        const char* block = reader.Block.data();
        for (size_t i = 0; i < keys.size(); ++i) {
            if (first[i] != 0) continue;
            const long at = FindInBlock(prepared[i], block, reader.BlockRecords);
            if (at >= reader.BlockRecords) continue;
            first[i] = reader.BlockFirst + at;
            --left;
        }
        reader.Next = reader.BlockFirst + reader.BlockRecords;
    }
    return first;
}

std::vector<long> RecordsNaming(const NameList& list, const std::string& key) {
    std::vector<long> found;
    SearchList(list, key, [&](long number) {
        found.push_back(number);
        return true;
    });
    return found;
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
        // There already. A symbolic link there is refused, never followed: a
        // lock file made through one would create or lock a file elsewhere.
        OpenLinuxRecordFile(lockFile, lockPath, RecordOpen::ReadWriteCreateNoLink);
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
            RaiseDoorError(DoorErrorNumber::SharingViolation,
                           "cannot change " + listFileName + ": another node is changing it");
        }
        PauseWatchingCarrier(1);  // a caller who hangs up meanwhile ends the call
    }
}

void UnlockNameList(NameListLock& lock) { CloseRecordFile(lock.File); }

void AppendName(NameList& list, const std::string& name) { AppendNames(list, {name}); }

void AppendNames(NameList& list, const std::vector<std::string>& names) {
    if (names.empty()) return;
    // One block; the data on the disk before a name is said to be added, so
    // that an acknowledged name survives a power cut.
    AppendNameRecords(list, [&](std::string& bytes) {
        bytes.reserve(names.size() * NameRecordLength);
        for (const std::string& name : names) bytes += AsNameRecord(name);
        return false;
    });
}

namespace {

/// The append of one record in place: one write of at most 69 bytes at the
/// list's end (a fragment filled out, then the record), then its sync.
void AppendInPlace(NameList& list, const std::string& record) {
    const long long length = NameListLength(list);
    const long count = RecordCountOfLength(length);
    const long long end = (long long)count * NameRecordLength;
    // A fragment of 18 to 34 bytes counts as a record: it is filled out, so
    // that it reads the same afterwards and no hole of NUL bytes is left. A
    // fragment of 17 bytes or less is no record and is written over.
    std::string bytes = length < end ? std::string(size_t(end - length), ' ') : std::string();
    bytes += record;
    std::string writtenOver(size_t(std::max(0LL, length - end)), ' ');
    if (!writtenOver.empty()) writtenOver.resize(ReadFileBytes(list.File, end, &writtenOver[0], writtenOver.size()));
    const long long start = std::min(length, end);
    try {
        WriteFileBytes(list.File, start, bytes.data(), bytes.size());
        // The data on the disk before the name is said to be added.
        SyncRecordFileData(list.File);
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

/// The append of more than one record: the list and the new records are
/// written to the list's temporary file, synced, and renamed over the list,
/// which a reader sees whole before or whole after. In place, a write of
/// many pages that is stopped (kill -9 stops one between two pages) would
/// leave part of a record at the list's end, which a reader counts as a
/// name when 18 bytes or more of it are there. The list is open again for
/// the change afterwards; a failure leaves it as it was and the temporary
/// file gone.
void AppendByCopy(NameList& list, std::string bytes, bool more, const std::function<bool(std::string& bytes)>& next) {
    const std::string listPath = FinalLinuxPath(list.FileName);
    const std::string temporaryPath = RemovalFilePath(listPath);
    // Only a change that holds this list's lock writes this name.
    RemoveLinuxEntry(temporaryPath);
    DosFile temporary;
    OpenLinuxRecordFile(temporary, temporaryPath, RecordOpen::CreateNew);
    try {
        const long long length = NameListLength(list);
        // The list as the removal copies it: every record, a fragment of 18
        // bytes or more filled out with blanks, a shorter one left out.
        long long at = CopyRecordsBut(list, {}, RecordCountOfLength(length), length, temporary);
        for (;;) {
            if (!bytes.empty()) {
                WriteFileBytes(temporary, at, bytes.data(), bytes.size());
                at += (long long)bytes.size();
                bytes.clear();
            }
            if (!more) break;
            more = next(bytes);
        }
        if (RecordFileIsOpen(list.File)) KeepFileMode(temporary, list.File);
        SyncRecordFile(temporary);
        if (at >= StraightRemovalFrom) ReadAheadInBackground(temporary);
        CloseRecordFile(temporary);
        RenameLinuxFile(temporaryPath, listPath);
    } catch (const DoorError&) {
        CloseRecordFile(temporary);
        try {
            RemoveLinuxEntry(temporaryPath);
        } catch (const DoorError&) {
            // The first failure is the one to report; the next change removes it.
        }
        throw;
    }
    OpenNameList(list, list.FileName, ListAccess::Change);
}

}  // namespace

void AppendNameRecords(NameList& list, const std::function<bool(std::string& bytes)>& next) {
    std::string bytes;
    const bool more = next(bytes);
    if (bytes.empty() && !more) return;
    if (!more && bytes.size() == NameRecordLength) {
        AppendInPlace(list, bytes);
        return;
    }
    AppendByCopy(list, std::move(bytes), more, next);
}

bool NameListExists(const std::string& listFileName) { return FileExists(listFileName) != 0; }

std::string RemovalFilePath(const std::string& listLinuxPath) { return listLinuxPath + RemovalFileSuffix; }

namespace {

/// The removal's steps up to and including lastStep; without the pause of
/// step 7 where no caller waits on the change.
void RemoveRecordsUpToStep(NameList& list, const std::vector<long>& records, int lastStep, bool pause = true) {
    const std::string listPath = FinalLinuxPath(list.FileName);
    const std::string temporaryPath = RemovalFilePath(listPath);
    DosFile temporary;
    auto stopHere = [&](int step) {
        if (step < lastStep) return false;
        CloseRecordFile(temporary);
        CloseNameList(list);
        return true;
    };
    if (stopHere(0)) return;
    // 1: only a change that holds this list's lock writes this name, so what
    // stands there is left by one that was stopped.
    RemoveLinuxEntry(temporaryPath);
    if (stopHere(1)) return;
    OpenLinuxRecordFile(temporary, temporaryPath, RecordOpen::CreateNew);  // 2
    if (stopHere(2)) return;
    CloseNameList(list);  // 3
    OpenNameList(list, list.FileName, ListAccess::Read);
    if (stopHere(3)) return;
    const long long length = NameListLength(list);  // 4
    const long count = RecordCountOfLength(length);
    if (stopHere(4)) return;
    const long long written = CopyRecordsBut(list, records, count, length, temporary);  // 5
    if (stopHere(5)) return;
    Progress.Section = DoorSection::RemovalReplace;  // 6
    if (RecordFileIsOpen(list.File)) KeepFileMode(temporary, list.File);
    EndIfSignalled();
    SyncRecordFile(temporary);
    // A long list was written past the page cache: the next call will want
    // it there.
    if (written >= StraightRemovalFrom) ReadAheadInBackground(temporary);
    CloseRecordFile(temporary);
    CloseNameList(list);
    if (stopHere(6)) return;
    if (pause) PauseSeconds(RemovalPauseSeconds);  // 7
    if (stopHere(7)) return;
    // 8: the old list stays in place until the new one replaces it.
    if (stopHere(8)) return;
    RenameLinuxFile(temporaryPath, listPath);  // 9
    if (stopHere(9)) return;
    if (written < SmallestList) DeleteLinuxFile(listPath);  // 10
}

}  // namespace

void RemoveRecordUpToStep(NameList& list, long k, int lastStep) { RemoveRecordsUpToStep(list, {k}, lastStep); }

void RemoveRecord(NameList& list, long k) { RemoveRecordsUpToStep(list, {k}, LastRemovalStep); }

void RemoveRecords(NameList& list, const std::vector<long>& records) {
    RemoveRecordsUpToStep(list, records, LastRemovalStep);
}

void RemoveRecordsAtOnce(NameList& list, std::vector<long> numbers) {
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    RemoveRecordsUpToStep(list, numbers, LastRemovalStep, false);
}

void PauseSeconds(int seconds) { WaitUntilTickWatchingCarrier(PauseEndTick(UnwrappedTicks(), seconds)); }

std::string TrimTrailingBlanks(const std::string& text) {
    size_t end = text.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

}  // namespace varnix
