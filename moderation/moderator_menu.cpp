#include "moderation/moderator_menu.h"

#include <ctime>

#include "input/key_input.h"
#include "moderation/activity_log.h"
#include "moderation/call_progress.h"
#include "moderation/error_log.h"
#include "moderation/name_list.h"
#include "moderation/name_notes.h"
#include "moderation/name_record.h"
#include "moderation/name_text.h"
#include "output/output_path.h"
#include "output/screen_codes.h"
#include "os/door_error.h"
#include "monitor/monitor_server.h"
#include "door/text_helpers.h"

namespace varnix {

namespace {

constexpr int16_t NameInputLimit = -35;  // 35 characters, typed as capitals
constexpr int PageLines = 18;

const char* const DenyLabel = "(Deny User Access)";
const char* const AllowLabel = "(Allow User Access)";

/// The label of choice 1 (adding) or choice 2 (removing) for the list mode.
std::string ChoiceLabel(const ModeratorConfig& config, int choice) {
    switch (ListMode(config)) {
    case 1:
        return choice == 1 ? DenyLabel : AllowLabel;
    case 2:
        return choice == 1 ? AllowLabel : DenyLabel;
    default:
        RaiseDoorError(DoorErrorNumber::BadListMode, "list mode is neither 1 nor 2");
    }
}

void NoListMessage() {
    SendLine(" ");
    SendLine(" There isn't any list available.");
    PauseSeconds(2);
}

void AddName(ModerationCall& call) {
    Progress.Section = DoorSection::AddName;
    SendNewLines(2);
    {
        // Opening creates a missing list before the moderator types.
        NameList list;
        OpenNameList(list, call.Config.ListFileName, ListAccess::Change);
        CloseNameList(list);
    }
    std::string name;
    int16_t limit = NameInputLimit;
    InputLine("Name to add: ", call.InputFieldColour, name, limit);
    ProperCase(name);
    if (NameKey(name).empty()) return;  // nothing typed, or a name that names no one: nothing to add
    // The name goes at the end of the list as it is once this node holds the
    // list's lock, so that no change on another node can swallow it.
    // Its note, who and when, goes into the notes before the record goes in.
    // The note and the history go in one transaction, committed once the
    // record is on the disk: a change stopped before leaves the record at
    // most, a plain entry.
    ListChange change;
    StartListChange(change, call.Config.ListFileName, time(nullptr), NameAsText(call.Config.ModeratorName));
    for (const std::string& event : change.Events) LogActivity(event);
    Progress.Section = DoorSection::AddName;
    const std::string key = NameKey(name);
    {
        // A name on the list already keeps its record and its note.
        NameList list;
        OpenNameList(list, call.Config.ListFileName, ListAccess::Read);
        long found = FindNameRecord(list, key);
        CloseNameList(list);
        if (found != 0) {
            FinishListChange(change);
            const std::string listed = TrimTrailingBlanks(name);
            LogActivity("moderator did not add " + listed + ": on the list already");
            SendNewLines(2);
            SendLine(listed + " is on the list already.");
            PauseSeconds(2);
            return;
        }
    }
    NameNote note;
    note.Name = TrimTrailingBlanks(name.substr(0, NameRecordLength));
    note.Added = Rfc3339Stamp(time(nullptr));
    note.By = NameAsText(call.Config.ModeratorName);
    change.Record.Begin();
    change.Record.PutNote(note);
    change.Record.AddHistory(ChangeEntry(change, "add", NoteKind::Name, note.Name, ""));
    NameList list;
    OpenNameList(list, call.Config.ListFileName, ListAccess::Change);
    AppendName(list, name);
    CloseNameList(list);
    change.Record.Commit();
    FinishListChange(change);
    LogActivity("moderator added " + name);
    SendNewLines(2);
    SendLine(name + " has been added to the list.");
    PauseSeconds(2);
}

void RemoveName(ModerationCall& call) {
    Progress.Section = DoorSection::ViewCloseOrRemovalCheck;
    if (!NameListExists(call.Config.ListFileName)) {
        NoListMessage();
        return;
    }
    Progress.Section = DoorSection::Removal;
    SendNewLines(2);
    std::string target;
    int16_t limit = NameInputLimit;
    InputLine("Name to delete: ", call.InputFieldColour, target, limit);
    ProperCase(target);

    // The search and the removal are one change: the records found are still
    // the ones to remove when the removal starts.
    ListChange change;
    StartListChange(change, call.Config.ListFileName, time(nullptr), NameAsText(call.Config.ModeratorName));
    for (const std::string& event : change.Events) LogActivity(event);
    Progress.Section = DoorSection::Removal;
    NameList list;
    OpenNameList(list, call.Config.ListFileName, ListAccess::Read);
    const std::string key = NameKey(target);
    const std::vector<long> found = RecordsNaming(list, key);
    if (found.empty()) {
        CloseNameList(list);
        FinishListChange(change);
        const std::string absent = TrimTrailingBlanks(target);
        if (absent.empty()) return;  // nothing typed: nothing to say
        LogActivity("moderator did not remove " + absent + ": not on the list");
        SendLine(" ");
        SendLine(CentreText(absent + " isn't on the list."));
        PauseSeconds(2);
        return;
    }
    SendLine(" ");
    SendLine(CentreText("Removing " + target + " from bad user file, please wait."));
    // Every record of the name goes, in one rewrite of the list, and its note
    // with them; the history keeps the removal.
    const std::string removed = TrimTrailingBlanks(ReadNameRecord(list, found.front()));
    RemoveRecords(list, found);
    change.Record.Begin();
    // Every record of the name went under the list's lock: it is not listed
    // now, without a search of the list to say so.
    change.Record.DeleteNotes(NoteKind::Name, key);
    change.Record.AddHistory(ChangeEntry(change, "remove", NoteKind::Name, removed, ""));
    change.Record.Commit();
    FinishListChange(change);
    LogActivity("moderator removed " + target +
                (found.size() > 1 ? " (" + std::to_string(found.size()) + " records)" : std::string()));
    Progress.Section = DoorSection::Removal;
    SendLine(" ");
    SendLine(CentreText(target + " has been removed for the list."));
    PauseSeconds(2);
}

void ViewList(ModerationCall& call) {
    Progress.Section = DoorSection::ViewCheck;
    if (!NameListExists(call.Config.ListFileName)) {
        NoListMessage();
        return;
    }
    Progress.Section = DoorSection::ViewListing;
    ClearScreen();
    SendLine(" ");
    NameList list;
    OpenNameList(list, call.Config.ListFileName, ListAccess::Read);
    NameRecordReader reader;
    StartReadingNames(reader, list);
    int pageLines = 0;
    bool stopped = false;
    // A record is read only when it is to be shown: the first page comes
    // without the rest of the list being read.
    for (long i = 1; i <= reader.Count && !stopped; ++i) {
        if (pageLines == PageLines) {
            std::string keys = "YN", answer;
            HotKeyPrompt(call.Codes.Red + "Continue [Y/n]? " + call.Codes.Reset, keys, answer, 0);
            if (answer == "N") {
                stopped = true;
                break;
            }
            ClearScreen();
            SendLine(" ");
            pageLines = 0;
        }
        SendLine(CentreText(call.Codes.Cyan + std::string(NextNameRecord(reader), NameRecordLength)));
        ++pageLines;
    }
    if (!stopped) {
        SendLine("");
        SendLine("Press a key to continue");
        WaitKey();
    }
    Progress.Section = DoorSection::ViewCloseOrRemovalCheck;
    CloseNameList(list);
}

/// The appeals, one a screen, oldest first: L lifts the entry (every
/// record of the caller's name goes, with its note), D dismisses the
/// appeal, S leaves it for later, Q ends the review. Each lift and
/// dismissal is one change, kept in the history with the caller's words.
void ReviewAppeals(ModerationCall& call, const std::vector<CallerAppeal>& appeals) {
    const AnsiCodes& c = call.Codes;
    for (const CallerAppeal& appeal : appeals) {
        Progress.Section = DoorSection::ClosingAndMenu;
        ClearScreen();
        SendNewLines(2);
        SendLine(c.Green + "Appeal of " + c.White + TextForCaller(NameAsText(appeal.Name), NameRecordLength) + c.Green +
                 ", " + TextForCaller(appeal.At, 40) +
                 (appeal.User.empty() ? std::string() : ", user number " + TextForCaller(appeal.User, 64)) + ":");
        SendLine(" ");
        SendLine(c.Cyan + TextForCaller(appeal.Text, 200));
        SendLine(" ");
        std::string keys = "LDSQ", answer;
        HotKeyPrompt(c.Red + "L)ift the entry, D)ismiss, S)kip, Q)uit: " + c.Reset, keys, answer, 0);
        if (answer == "Q") return;
        if (answer == "S") continue;
        ListChange change;
        StartListChange(change, call.Config.ListFileName, time(nullptr), NameAsText(call.Config.ModeratorName));
        for (const std::string& event : change.Events) LogActivity(event);
        Progress.Section = DoorSection::ClosingAndMenu;
        CallerAppeal still;
        if (!change.Record.AppealOf(NameKey(appeal.Name), still) || still.Id != appeal.Id) {
            FinishListChange(change);  // another node's moderator took it meanwhile
            continue;
        }
        const std::string key = NameKey(appeal.Name);
        if (answer == "L") {
            NameList list;
            OpenNameList(list, call.Config.ListFileName, ListAccess::Read);
            const std::vector<long> found = RecordsNaming(list, key);
            if (!found.empty()) RemoveRecords(list, found);
            else CloseNameList(list);
        }
        change.Record.Begin();
        if (answer == "L") ForgetNotesIfUnlisted(change, {key});
        change.Record.DeleteAppeal(appeal.Id);
        change.Record.AddHistory(ChangeEntry(change, answer == "L" ? "lift appeal" : "dismiss appeal", NoteKind::Name,
                                             appeal.Name, appeal.Text));
        change.Record.Commit();
        FinishListChange(change);
        const std::string name = TrimTrailingBlanks(appeal.Name);
        LogActivity(std::string("moderator ") + (answer == "L" ? "lifted" : "dismissed") + " the appeal of " + name);
        SendNewLines(2);
        SendLine(answer == "L" ? name + " has been removed for the list." : "The appeal of " + name + " is dismissed.");
        PauseSeconds(2);
    }
}

}  // namespace

void ModeratorMenu(ModerationCall& call) {
    MonitorReport().State = "moderator menu";
    const AnsiCodes& c = call.Codes;
    std::string greeting = FirstWord(call.Config.ModeratorName);
    for (;;) {
        Progress.Section = DoorSection::ClosingAndMenu;
        NameList list;
        OpenNameList(list, call.Config.ListFileName, ListAccess::Read);
        std::string countText = NumberText(RecordCount(list));
        CloseNameList(list);
        std::vector<CallerAppeal> appeals;
        PendingAppeals(call.Config.ListFileName, appeals);

        ClearScreen();
        SendNewLines(2);
        SendLine(c.White + "Hi " + c.Red + greeting + c.White + ";" + c.Reset);
        SendLine(" ");
        SendLine(c.Green + "Presently, there is " + c.White + countText + c.Green +
                 " names in the list.");
        SendLine(" ");
        SendText(c.Green + " 1" + c.Cyan + " - Add a name to the list ");
        SendLine(ChoiceLabel(call.Config, 1));
        SendLine(" ");
        SendText(c.Green + " 2" + c.Cyan + " - Remove a name from the list ");
        SendLine(ChoiceLabel(call.Config, 2));
        SendLine(" ");
        SendLine(c.Green + " V" + c.Cyan + "iew the list ");
        SendLine(" ");
        if (!appeals.empty()) {
            // Shown only while there are any: the menu is otherwise as it always was.
            SendLine(c.Green + " A" + c.Cyan + "ppeals waiting: " + c.White + NumberText(long(appeals.size())));
            SendLine(" ");
        }
        SendLine(c.Green + " E" + c.Cyan + "xit the door.");
        SendLine(" ");

        std::string keys = appeals.empty() ? "12EV" : "12EVA", answer;
        HotKeyPrompt(c.Red + "Your selection: ", keys, answer, 0);
        if (answer == "1")
            AddName(call);
        else if (answer == "2")
            RemoveName(call);
        else if (answer == "V")
            ViewList(call);
        else if (answer == "E")
            ClosingSequence(call);
        else if (answer == "A")
            ReviewAppeals(call, appeals);
    }
}

}  // namespace varnix
