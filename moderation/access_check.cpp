#include "moderation/access_check.h"

#include <cstdio>
#include <initializer_list>

#include "input/key_input.h"
#include "input/leaving.h"
#include "moderation/activity_log.h"
#include "moderation/error_log.h"
#include "moderation/exit_program.h"
#include "moderation/moderator_menu.h"
#include "moderation/name_list.h"
#include "output/output_path.h"
#include "output/screen_codes.h"
#include "os/door_error.h"
#include "monitor/monitor_server.h"
#include "door/door_layer.h"
#include "door/text_helpers.h"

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

[[noreturn]] void AdmitCaller(ModerationCall& call, const std::string& firstName, Form form) {
    MonitorReport().State = "admitted";
    call.MayGoOn = true;
    LogActivity("caller " + call.UserName + " admitted by " + ListWords(form));
    if (form == Form::Deny) {
        SectionNumber = 699;
        SendText(LinesText({"", "", call.Codes.Green + "You weren't on the list " + firstName + ", enjoy the game."}));
        PauseSeconds(2);
    } else {
        SendText(LinesText({"", "", call.Codes.Green + "You were on the list " + firstName + ", enjoy the game."}));
    }
    ClosingSequence(call);
}

[[noreturn]] void RefuseCaller(ModerationCall& call, const std::string& firstName, Form form) {
    const AnsiCodes& c = call.Codes;
    MonitorReport().State = "refused";
    LogActivity("caller " + call.UserName + " refused by " + ListWords(form));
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
    SendLine("Press a key to continue");
    WaitKey();
    call.RefusedFlag = true;
    ClosingSequence(call);
}

/// Reads the list and tells whether any record names the caller. Every
/// record is compared, however long the list has grown; a missing list is
/// an empty one, and the list is only read, never created or changed.
bool CallerIsListed(const ModerationCall& call, bool& emptyList) {
    NameList list;
    OpenNameList(list, call.Config.ListFileName, ListAccess::Read);
    emptyList = NameListLength(list) < 2;
    bool listed = !emptyList && FindNameRecord(list, NameKey(call.UserName)) != 0;
    CloseNameList(list);
    return listed;
}

/// Whether the caller's handle is listed: a deny list refuses the caller by
/// either name, so that a ban is not escaped by the other one.
bool HandleIsListed(const ModerationCall& call) {
    if (call.Handle.empty()) return false;
    ModerationCall byHandle = call;
    byHandle.UserName = call.Handle;
    bool emptyList = false;
    return CallerIsListed(byHandle, emptyList);
}

[[noreturn]] void CheckCallerAccess(ModerationCall& call, const std::string& firstName) {
    MonitorReport().State = "access check";
    PauseSeconds(4);
    bool emptyList = false;
    bool listed = CallerIsListed(call, emptyList);
    SectionNumber = 500;
    switch (ListMode(call.Config)) {
    case 1:
        if (listed || HandleIsListed(call)) RefuseCaller(call, firstName, Form::Deny);
        AdmitCaller(call, firstName, Form::Deny);
    case 2:
        if (listed) AdmitCaller(call, firstName, Form::Allow);
        SectionNumber = 600;
        RefuseCaller(call, firstName, Form::Allow);
    default:
        SectionNumber = 600;
        RaiseDoorError(90, "list mode is neither 1 nor 2");
    }
}

}  // namespace

std::string FirstWord(const std::string& name) {
    size_t blank = name.find(' ');
    return blank == std::string::npos ? name : name.substr(0, blank);
}

void ClosingSequence(ModerationCall& call) {
    SectionNumber = 700;
    SendNewLines(53 + 30);
    if (call.RefusedFlag) StartExitProgram();
    ReturnToBbs();
}

void RunModeration(const std::string& commandLine, ModerationCall& call) {
    SectionNumber = 200;
    std::string configPath = ConfigPathFromCommandLine(commandLine);
    call.Config = ReadModeratorConfig(configPath);

    SectionNumber = 300;
    std::string firstName = FirstWord(call.UserName);
    ProperCase(firstName);
    MonitorReport().State = "introduction";
    ShowIntroduction(call, firstName);

    SectionNumber = 400;
    if (call.UserName == call.Config.ModeratorName) {
        call.MayGoOn = true;
        LogActivity("moderator " + call.UserName + " started a session");
        ModeratorMenu(call);
    }
    CallerIsKnown = true;
    CheckCallerAccess(call, firstName);
}
