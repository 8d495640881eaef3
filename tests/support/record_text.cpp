/*
 * Turns the record beside a list into text; both functions open it afresh and give an empty result
 * when that fails.
 */
#include "tests/support/record_text.h"

#include "moderation/name_record.h"
#include "moderation/name_text.h"

namespace varnix {

std::string RecordNotes(const std::string& listPath) {
    NameRecord record;
    if (!record.Open(listPath, false)) return "";
    std::vector<NameNote> notes;
    // The three calls share one vector, so their order is the order of the kinds in the text.
    record.NotesOfKind(NoteKind::Name, notes);
    record.NotesOfKind(NoteKind::Pattern, notes);
    record.NotesOfKind(NoteKind::User, notes);
    std::string text;
    for (const NameNote& note : notes) text += NoteLine(note) + "\n";
    return text;
}

std::vector<std::string> RecordHistory(const std::string& listPath, const std::string& name) {
    NameRecord record;
    std::vector<std::string> lines;
    if (!record.Open(listPath, false)) return lines;
    std::vector<HistoryEntry> entries;
    record.History(name.empty() ? "" : NameKey(name), entries);
    // An empty Name or Why goes together with its leading blank, leaving no stray spaces to
    // compare.
    for (const HistoryEntry& entry : entries)
        lines.push_back(entry.What + (entry.Name.empty() ? "" : " " + NameAsText(entry.Name)) + " (" + entry.By + ")" +
                        (entry.Why.empty() ? "" : " " + entry.Why));
    return lines;
}

}  // namespace varnix
