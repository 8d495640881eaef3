// The --help and --version texts: see program_info.h.
#include "startup/program_info.h"

#include <cstring>

namespace varnix {

namespace {

// Answers, from argv alone, the command lines that ask about the program instead of starting a
// call; the functions open and print nothing. Main asks ProgramInfoText first, CommandLineProblem
// second and IsCheckRun last, and the first two must keep that order: CommandLineProblem takes
// --help, -h or --version for one with arguments too many, so a lone one has to be answered
// before. A command line that none of the three claims goes on as a door run.
const char HelpText[] =
    "Usage: varnix CONFIG-FILE /DROP-FILE\n"
    "       varnix --check CONFIG-FILE [/DROP-FILE]\n"
    "       varnix -h | --help | --version\n"
    "\n"
    "A door for bulletin-board systems: it checks the caller that DROP-FILE\n"
    "describes against the moderator's name list (a deny list or an allow list),\n"
    "then admits the caller back to the BBS or refuses and starts the exit\n"
    "program ZEDODEZO.EXE in its place. The moderator gets a menu to add, remove\n"
    "and view names. Start it in the door's directory, one blank and a \"/\"\n"
    "between the two files:\n"
    "\n"
    "  varnix VARNIX1.CFG /DORINFO1.DEF\n"
    "\n"
    "An absolute drop-file path takes a second \"/\": VARNIX1.CFG //srv/bbs/DOOR32.SYS.\n"
    "\n"
    "--check tests a set-up without a call: it reads what a call would read,\n"
    "as the user who runs it (run it as the BBS's user), prints one line per\n"
    "finding, opens no line and writes no file; exit status 0 when a call would\n"
    "work, 2 when not.\n"
    "\n"
    "CONFIG-FILE  four lines: the moderator's name, the list file, a reserved\n"
    "             line, the list mode (1 deny list, 2 allow list)\n"
    "DROP-FILE    DORINFO#.DEF, DOOR.SYS, INFO.BBS, CALLINFO.BBS, SFDOOR.DAT,\n"
    "             CHAIN.TXT, PCBOARD.SYS or DOOR32.SYS, as the BBS wrote it\n"
    "\n"
    "Settings (environment):\n"
    "  VARNIX_COM<N>     the caller's line for port N: a device path, stdio,\n"
    "                    fd:<n>, tcp:<host>:<port> or unix:<path>; \",telnet\"\n"
    "                    at the end speaks the telnet protocol on it\n"
    "  VARNIX_LINE       the line of a DOOR32.SYS call, in the same forms\n"
    "  VARNIX_TELNET=1   telnet on a DOOR32.SYS socket\n"
    "  VARNIX_DRIVE_<L>  the directory that DOS drive L: stands for\n"
    "  VARNIX_SHELL      the shell for the sysop's Alt+J\n"
    "  VARNIX_MODERATOR_USER=<n>\n"
    "                    the moderator is the caller with the configuration's\n"
    "                    name and the drop file's user number n\n"
    "  VARNIX_MONITOR    a directory for the call's socket for varnix-monitor\n"
    "  VARNIX_APPEALS=1  a caller a deny list refuses may leave the moderator\n"
    "                    one line (A at the refusal's key prompt)\n"
    "  VARNIX_EXIT_PROGRAM  the program a refused caller is sent to, a DOS path\n"
    "                    (ZEDODEZO.EXE in the door's directory when unset)\n"
    "\n"
    "Exit status:\n"
    "  0  the caller was admitted, the moderator's session ended, or the usage\n"
    "     text, --help or --version was shown\n"
    "  1  the drop file ends too early\n"
    "  2  every other way out: the caller refused, a run-time error, a drop file\n"
    "     or configuration that cannot be read, a caller who hung up, ran out of\n"
    "     time or went idle before being admitted, a fatal signal; an unknown\n"
    "     option; --check that found what would stop a call\n"
    "\n"
    "Errors are logged in Varnix.ERR in the door's directory. See varnix(1).\n";

}  // namespace

// The extern declaration in the header gives this constant its external linkage; without it a
// const at namespace scope would be private to this file.
const char* const CheckOption = "--check";

// Carries no newline; ProgramInfoText adds the one that --version prints.
std::string VersionLine() { return std::string("varnix ") + VARNIX_VERSION; }

// argc counts the program's name, so 2 means exactly one argument. On false, text is left as it
// was.
bool ProgramInfoText(int argc, char** argv, std::string& text) {
    if (argc != 2) return false;
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        text = HelpText;
        return true;
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        text = VersionLine() + "\n";
        return true;
    }
    return false;
}

// Three words at least: the program, the option and one argument. A bare "varnix --check" has argc
// 2, is false here and gets its message from CommandLineProblem.
bool IsCheckRun(int argc, char** argv) { return argc >= 3 && std::strcmp(argv[1], CheckOption) == 0; }

std::string CommandLineProblem(int argc, char** argv) {
    const char* const seeHelp = "; see varnix --help";
    // Must come before argv[1] is read: without arguments that pointer is null, and no std::string
    // may be built from it.
    if (argc < 2) return "";
    std::string first = argv[1];
    if (first.empty() || first[0] != '-') return "";
    // Relies on ProgramInfoText having taken the lone forms: "varnix --help x" has argc 3, is
    // turned down there and ends here.
    if (first == "--help" || first == "-h" || first == "--version")
        return "varnix: " + first + " takes no arguments" + seeHelp;
    // With argc 2 the file is missing and the message is given; from 3 on the result is empty,
    // which lets Main go on to IsCheckRun.
    if (first == CheckOption)
        return argc < 3 ? std::string("varnix: --check needs the configuration file (and the drop file)") + seeHelp
                        : std::string();
    return "varnix: unknown option " + first + seeHelp;
}

}  // namespace varnix
