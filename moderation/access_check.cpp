#include "moderation/access_check.h"

#include <algorithm>
#include <ctime>
#include <cstdlib>
#include <initializer_list>

#include "input/key_input.h"
#include "input/leaving.h"
#include "moderation/activity_log.h"
#include "moderation/call_progress.h"
#include "moderation/error_log.h"
#include "moderation/exit_program.h"
#include "moderation/moderator_menu.h"
#include "moderation/name_list.h"
#include "moderation/name_notes.h"
#include "moderation/name_record.h"
#include "moderation/name_text.h"
#include "output/output_path.h"
#include "output/screen_codes.h"
#include "os/door_error.h"
#include "monitor/monitor_server.h"
#include "door/door_layer.h"
#include "door/text_helpers.h"

namespace varnix {

namespace {

/// lines, each with its line end, as one text: sent at once, one write to
/// the line for a whole screen instead of one a line.
std::string LinesText(std::initializer_list<std::string> lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

void ShowIntroduction(const ModerationCall& call, const std::string& firstName) {
    const AnsiCodes& c = call.Codes;
    const std::string& moderator = call.Config.ModeratorName;
    ClearScreen();
    SendText(LinesText({"", "", c.Green + "The purpose of this door is to provide the ability of a door",
                        "moderator (in this case it is " + moderator + ") to lock out ",
                        "individuals from using a particular door.", " ", c.Red + "Varnix: " + c.White + moderator,
                        " ", c.Blue + firstName + ", please wait while I verify your access.", " "}));
}

enum class Form { Deny, Allow };

const char* ListWords(Form form) { return form == Form::Deny ? "the deny list" : "the allow list"; }

[[noreturn]] void AdmitCaller(ModerationCall& call, const std::string& firstName, Form form,
                              const ListDecision* byUser = nullptr) {
    MonitorReport().State = "admitted";
    LetCallerGoOn();
    if (form == Form::Deny) {
        Progress.Section = DoorSection::DenyAdmission;
        SendText(LinesText({"", "", call.Codes.Green + "You weren't on the list " + firstName + ", enjoy the game."}));
        PauseSeconds(2);
    } else {
        SendText(LinesText({"", "", call.Codes.Green + "You were on the list " + firstName + ", enjoy the game."}));
    }
    // Logged once the greeting and its pause are over, on the way back to
    // the BBS: a call ended before (a signal, a hang-up in the pause) ends
    // not admitted, and the log never says otherwise.
    LogActivity("caller " + call.UserName + " admitted by " + ListWords(form) +
                (byUser != nullptr ? ": listed by " + DecisionWords(*byUser, time(nullptr)) : std::string()));
    ClosingSequence(call);
}

/// The longest reason told to a refused caller, in bytes.
constexpr size_t LongestTell = 200;

}  // namespace

std::string TextForCaller(const std::string& utf8, size_t longest) {
    const std::string safe = TextForTerminal(utf8);
    std::string out, why;
    if (!NameFromText(safe, out, why)) {
        out.clear();
        for (size_t at = 0; at < safe.size();) {
            const unsigned char lead = static_cast<unsigned char>(safe[at]);
            const size_t length = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
            std::string one;
            out += NameFromText(safe.substr(at, length), one, why) ? one : "?";
            at += length;
        }
    }
    for (char& b : out)
        if (static_cast<unsigned char>(b) < 0x20 || b == 0x7f) b = '?';
    return out.substr(0, longest);
}

namespace {

/// A reason for the caller's screen: CP437, every control byte as "?".
std::string TellForCaller(const std::string& utf8) { return TextForCaller(utf8, LongestTell); }

/// The setting that lets a refused caller appeal to the moderator.
const char* const AppealsSetting = "VARNIX_APPEALS";

/// The longest appeal, in bytes as the caller types them.
constexpr int16_t LongestAppeal = 200;

bool AppealsOffered() {
    const char* setting = std::getenv(AppealsSetting);
    return setting != nullptr && std::string(setting) == "1";
}

/// In place of the refusal's key prompt, with VARNIX_APPEALS=1: A and one
/// line for the moderator, kept in the list's record until the moderator
/// lifts the entry or dismisses it; a caller with an appeal pending is told
/// so and makes no second one.
void OfferAppeal(ModerationCall& call) {
    const std::string& listFile = call.Config.ListFileName;
    CallerAppeal pending;
    if (PendingAppealOf(listFile, call.UserName, pending)) {
        SendLine("Your appeal is waiting for the moderator.");
        SendLine(" ");
        SendLine("Press a key to continue");
        WaitKey();
        return;
    }
    SendLine("Press A to appeal to the moderator, any other key to continue");
    const std::string key = WaitKey();
    if (key != "A" && key != "a") return;
    SendLine(" ");
    std::string typed;
    int16_t limit = LongestAppeal;
    InputLine("Your appeal: ", "", typed, limit);
    typed = TrimTrailingBlanks(typed);
    if (typed.find_first_not_of(' ') == std::string::npos) return;  // nothing typed: nothing sent
    ListChange change;
    StartListChange(change, listFile, time(nullptr), NameAsText(call.UserName));
    for (const std::string& event : change.Events) LogActivity(event);
    // Another node may have taken one from him meanwhile: one a caller.
    if (!change.Record.AppealOf(NameKey(call.UserName), pending)) {
        CallerAppeal appeal;
        appeal.At = Rfc3339Stamp(time(nullptr));
        appeal.Name = TrimTrailingBlanks(call.UserName);
        appeal.User = call.UserNumber;
        appeal.Text = NameAsText(typed);
        change.Record.Begin();
        change.Record.AddAppeal(appeal);
        change.Record.AddHistory(ChangeEntry(change, "appeal", NoteKind::Name, appeal.Name, appeal.Text));
        change.Record.Commit();
        LogActivity("caller " + call.UserName + " appealed to the moderator");
    }
    FinishListChange(change);
    SendLine(" ");
    SendLine("Your appeal has been sent to the moderator.");
    PauseSeconds(2);
}

/// What refused the caller, for the activity log and the screen.
struct Refusal {
    const ListDecision* Decision = nullptr;  ///< nullptr: not on an allow list
    bool ByHandle = false;
};

[[noreturn]] void RefuseCaller(ModerationCall& call, const std::string& firstName, Form form,
                               const Refusal& refusal = Refusal()) {
    const AnsiCodes& c = call.Codes;
    MonitorReport().State = "refused";
    // A plain record of the caller's own name is logged as it always was;
    // whatever else decides (the handle, a note, a pattern) is named.
    std::string why;
    const ListDecision* decision = refusal.Decision;
    if (decision != nullptr && (refusal.ByHandle || decision->Noted || decision->How != ListDecision::By::Record))
        why = std::string(": ") + (refusal.ByHandle ? "handle " + call.Handle + " listed by " : "listed by ") +
              DecisionWords(*decision, time(nullptr));
    LogActivity("caller " + call.UserName + " refused by " + ListWords(form) + why);
    for (int i = 0; i < 5; ++i) BeepCaller();
    if (form == Form::Deny) {
        SendLine(c.Green);
        SendLine("Sorry " + firstName + ", you may NOT access this door. ");
        SendLine(" ");
        SendLine("If you feel this action is mistaken or you wish to discuss it.");
    } else {
        SendLine(" ");
        SendLine(c.White + "Sorry " + c.Red + firstName + c.White +
                 ", you may NOT access this door. ");
        SendLine(" ");
        SendLine(c.Red + "If you feel this action is mistaken or you wish to discuss it.");
    }
    SendLine("Then, feel free to leave a message in the main board to the");
    SendLine("moderator of this door, who is " + call.Config.ModeratorName + ".");
    SendLine(" ");
    if (decision != nullptr && decision->Noted && !decision->Note.Tell.empty()) {
        SendLine("Reason: " + TellForCaller(decision->Note.Tell));
        SendLine(" ");
    }
    if (form == Form::Deny && AppealsOffered()) {
        OfferAppeal(call);
    } else {
        SendLine("Press a key to continue");
        WaitKey();
    }
    call.RefusedFlag = true;
    ClosingSequence(call);
}

/// Reads the list and tells whether any record names each of names (the
/// caller's name, and his handle where a deny list refuses by it too). Every
/// record is compared, however long the list has grown, in one reading of
/// it for all the names; a missing list is an empty one (and said so in the
/// activity log), and the list is only read, never created or changed. The
/// notes beside it count too, when there are any: an entry whose time is up
/// names no one, and a pattern may name the caller.
std::vector<ListDecision> NamesAreOnList(const ModerationCall& call, const std::vector<std::string>& names,
                                         ListBeside& beside) {
    bool listThere = false;
    std::vector<ListDecision> decisions =
        DecideNames(call.Config.ListFileName, names, time(nullptr), &listThere, &beside);
    if (!listThere) LogActivity("list " + call.Config.ListFileName + " does not exist: nobody is on it");
    return decisions;
}

/// Whether the caller's user number at the BBS (from the drop file) is
/// listed, whatever name he gives: a deny list refuses him by it, an allow
/// list admits him. A drop file without one lists no one.
ListDecision UserIsListed(const ModerationCall& call, ListBeside& beside) {
    if (call.UserNumber.empty()) return ListDecision();
    return DecideUser(call.Config.ListFileName, call.UserNumber, time(nullptr), &beside);
}

[[noreturn]] void CheckCallerAccess(ModerationCall& call, const std::string& firstName) {
    MonitorReport().State = "access check";
    PauseSeconds(4);
    // What lies beside the list (where its name leads, a notes file, the
    // record) is looked up once for every check of the call (name, handle,
    // user number); the record, when there is one, is closed before the
    // verdict.
    ListBeside beside;
    // A deny list refuses the caller by his handle too, so that a ban is not
    // escaped by the other name.
    std::vector<std::string> names = {call.UserName};
    if (ListMode(call.Config) == DenyList && !call.Handle.empty()) names.push_back(call.Handle);
    const std::vector<ListDecision> decisions = NamesAreOnList(call, names, beside);
    const ListDecision& own = decisions[0];
    Progress.Section = DoorSection::Verdict;
    switch (ListMode(call.Config)) {
    case 1: {
        if (own.Listed) {
            beside.Record.Close();
            RefuseCaller(call, firstName, Form::Deny, Refusal{&own, false});
        }
        const ListDecision handle = decisions.size() > 1 ? decisions[1] : ListDecision();
        if (handle.Listed) {
            beside.Record.Close();
            RefuseCaller(call, firstName, Form::Deny, Refusal{&handle, true});
        }
        const ListDecision user = UserIsListed(call, beside);
        beside.Record.Close();
        if (user.Listed) RefuseCaller(call, firstName, Form::Deny, Refusal{&user, false});
        AdmitCaller(call, firstName, Form::Deny);
    }
    case 2: {
        if (own.Listed) {
            beside.Record.Close();
            AdmitCaller(call, firstName, Form::Allow);
        }
        const ListDecision user = UserIsListed(call, beside);
        beside.Record.Close();
        if (user.Listed) AdmitCaller(call, firstName, Form::Allow, &user);
        Progress.Section = DoorSection::AllowRefusal;
        RefuseCaller(call, firstName, Form::Allow);
    }
    default:
        Progress.Section = DoorSection::AllowRefusal;
        RaiseDoorError(DoorErrorNumber::BadListMode, "list mode is neither 1 nor 2");
    }
}

/// The setting that ties the moderator to the BBS's user number as well.
const char* const ModeratorUserSetting = "VARNIX_MODERATOR_USER";

/// Whether the caller is the moderator: the name as the configuration gives
/// it, byte for byte and letter case included (a DORINFO caller without a
/// last name, "Bob " with its blank, is "Bob"); with VARNIX_MODERATOR_USER
/// set, also the user number the drop file gives, so that a user who takes
/// the moderator's name at the BBS is still an ordinary caller; a setting
/// that is no number is compared byte for byte with a BBSDEV.DRP's user key.
/// A drop file without a number or key makes nobody the moderator, and a
/// setting that is no number makes nobody the moderator by a user number.
bool IsTheModerator(const ModerationCall& call) {
    // A caller whose name names no one is never the moderator, whatever line
    // 1 holds (an empty one included).
    if (NameKey(call.UserName).empty()) return false;
    if (TrimTrailingBlanks(call.UserName) != call.Config.ModeratorName) return false;
    const char* setting = std::getenv(ModeratorUserSetting);
    if (setting == nullptr || *setting == '\0') return true;
    std::string wanted = setting;
    bool digits = wanted.find_first_not_of("0123456789") == std::string::npos;
    if (digits) wanted.erase(0, std::min(wanted.find_first_not_of('0'), wanted.size()));
    if (digits && !wanted.empty() && call.UserNumber == wanted) return true;
    // A BBSDEV.DRP's user key need be no number: it is compared byte for byte.
    if (!digits && call.UserNumber == wanted) return true;
    LogActivity("caller " + call.UserName + " has the moderator's name, but user number " +
                (call.UserNumber.empty() ? std::string("(none in the drop file)") : call.UserNumber) + ", not " +
                setting + " (" + ModeratorUserSetting + "): checked as a caller");
    return false;
}

}  // namespace

std::string WithNameAsTyped(const std::string& text, const std::string& name, const std::string& typed) {
    if (name.empty() || typed.size() != name.size()) return text;
    std::string result = text;
    for (size_t at = result.find(name); at != std::string::npos; at = result.find(name, at + typed.size()))
        result.replace(at, name.size(), typed);
    return result;
}

std::string FirstWord(const std::string& name) {
    size_t blank = name.find(' ');
    return blank == std::string::npos ? name : name.substr(0, blank);
}

void ClosingSequence(ModerationCall& call) {
    Progress.Section = DoorSection::ClosingAndMenu;
    SendNewLines(53 + 30);
    if (call.RefusedFlag) StartExitProgram();
    EndCall();
}

void RunModeration(const std::string& commandLine, ModerationCall& call) {
    Progress.Section = DoorSection::Configuration;
    std::string configPath = ConfigPathFromCommandLine(commandLine);
    try {
        call.Config = ReadModeratorConfig(configPath);
    } catch (DoorError& error) {
        // The report names the file as the sysop typed it, not as the door
        // spells it to open it.
        error.Detail = WithNameAsTyped(error.Detail, configPath, call.ConfigNameAsTyped);
        throw;
    }

    Progress.Section = DoorSection::Introduction;
    std::string firstName = FirstWord(call.UserName);
    ProperCase(firstName);
    MonitorReport().State = "introduction";
    ShowIntroduction(call, firstName);

    Progress.Section = DoorSection::ListReading;
    if (IsTheModerator(call)) {
        LetCallerGoOn();
        LogActivity("moderator " + call.UserName + " started a session");
        ModeratorMenu(call);
    }
    Progress.CallerIsKnown = true;
    CheckCallerAccess(call, firstName);
}

}  // namespace varnix
