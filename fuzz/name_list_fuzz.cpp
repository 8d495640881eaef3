// The name list's operations against a model of the list: a sequence of
// records. The input gives the list file's first bytes as they may stand on
// disk (short fragments included), then a run of steps: add a name, remove
// a record, remove it but stop at one of the removal's steps (as when the
// door is stopped there), and compare the file with the model. Changes hold
// the list's lock as the moderator's menu does. The file always reads as the
// model says, whole, by record number, by the block reader and by search;
// no step ever fails on a sound directory. Waits cost nothing here
// (instant_clock.cpp).
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "moderation/name_list.h"
#include "os/door_error.h"
#include "os/dos_file.h"

namespace varnix {

namespace {

const char ListName[] = "NAMES.LST";
const std::string TemporaryName = RemovalFilePath(ListName);

using Model = std::vector<std::string>;

std::string AsRecord(const std::string& name) {
    std::string record = name.substr(0, NameRecordLength);
    record.resize(NameRecordLength, ' ');
    return record;
}

/// The records a file of these bytes holds: 35 bytes each, a last fragment
/// of 18 to 34 bytes one more, padded with blanks.
Model ModelOfBytes(const std::string& bytes) {
    Model model;
    long count = RecordCountOfLength((long long)bytes.size());
    for (long i = 0; i < count; ++i) model.push_back(AsRecord(bytes.substr(size_t(i) * NameRecordLength, NameRecordLength)));
    return model;
}

/// The number (from 1) of the first record of model that names key, 0 for
/// none; an empty key names no one.
long FirstNaming(const Model& model, const std::string& key) {
    if (key.empty()) return 0;
    for (size_t i = 0; i < model.size(); ++i)
        if (NameKey(model[i]) == key) return long(i) + 1;
    return 0;
}

void ExpectListIs(const Model& model, const std::string& probe) {
    NameList list;
    OpenNameList(list, ListName, ListAccess::Read);
    FUZZ_EXPECT(RecordCount(list) == long(model.size()), "the list's record count");
    NameRecordReader reader;
    StartReadingNames(reader, list);
    for (size_t i = 0; i < model.size(); ++i) {
        FUZZ_EXPECT(ReadNameRecord(list, long(i) + 1) == model[i], "a record of the list");
        const char* next = NextNameRecord(reader);
        FUZZ_EXPECT(next != nullptr && std::string(next, NameRecordLength) == model[i],
                    "a record as the block reader gives it");
    }
    FUZZ_EXPECT(NextNameRecord(reader) == nullptr, "the block reader goes past the end");
    for (const std::string& name : {probe, model.empty() ? probe : model.back()})
        FUZZ_EXPECT(FindNameRecord(list, NameKey(name)) == FirstNaming(model, NameKey(name)),
                    "a search of the list");
    CloseNameList(list);
}

void RemoveFromModel(Model& model, long k) {
    if (k >= 1 && k <= long(model.size())) model.erase(model.begin() + (k - 1));
}

void Step(InputReader& input, Model& model) {
    NameList list;
    NameListLock lock;
    uint8_t step = input.Byte();
    switch (step % 4) {
        case 0: {  // add a name of 0 to 47 bytes
            std::string name = input.Bytes(input.Byte() % 48);
            LockNameList(lock, ListName);
            OpenNameList(list, ListName, ListAccess::Change);
            AppendName(list, name);
            CloseNameList(list);
            UnlockNameList(lock);
            model.push_back(AsRecord(name));
            break;
        }
        case 1: {  // remove record k, 0 and one past the end included
            long k = long(input.Byte() % (model.size() + 2));
            LockNameList(lock, ListName);
            OpenNameList(list, ListName, ListAccess::Read);
            RemoveRecord(list, k);
            UnlockNameList(lock);
            RemoveFromModel(model, k);
            FUZZ_EXPECT(!DosFileExists(TemporaryName), "the temporary file left after a removal");
            break;
        }
        case 2: {  // a removal stopped after one of its steps
            long k = long(input.Byte() % (model.size() + 2));
            int lastStep = input.Byte() % 10;
            LockNameList(lock, ListName);
            OpenNameList(list, ListName, ListAccess::Read);
            RemoveRecordUpToStep(list, k, lastStep);
            UnlockNameList(lock);
            // Up to the rename the old list stands; from it on the new one.
            if (lastStep >= 9) RemoveFromModel(model, k);
            break;
        }
        case 3: ExpectListIs(model, input.Bytes(input.Byte() % 40)); break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EnterScratchDirectory();
    InputReader input{data, size};
    std::remove(TemporaryName.c_str());
    std::string start = input.Bytes(input.Byte());
    WriteWholeFile(ListName, start);
    Model model = ModelOfBytes(start);
    try {
        for (int steps = 0; !input.AtEnd() && steps < 64; ++steps) Step(input, model);
        ExpectListIs(model, std::string());
    } catch (const DoorError& error) {
        std::fprintf(stderr, "door error %d: %s\n", error.Number, error.Detail.c_str());
        FUZZ_EXPECT(false, "a list operation failed in a sound directory");
    }
    return 0;
}

}  // namespace varnix
