// The door's command line: the configuration file path, a blank, "/" and the
// drop-file path ("VARNIX1.CFG /DORINFO1.DEF"). On Linux the DOS command tail
// is rebuilt from the program's arguments; from there the DOS rules apply.
// Positions count from 1.
#pragma once

#include <cstddef>
#include <string>

/// argv[1..] joined with single blanks, then leading blanks removed, cut at
/// the first CR or NUL and the letters a to z upper-cased; trailing blanks
/// stay.
std::string CommandTail(int argc, char** argv);

/// The same before the letters are upper-cased, for a report that names a
/// path as the BBS gave it; each byte stands where it stands in CommandTail.
std::string CommandTailAsGiven(int argc, char** argv);

/// The position (from 1) of the "/" that separates the two paths, 0 when
/// commandLine holds none: the first "/", unless that one has no blank before
/// it and a "/" with a blank before it follows (the configuration given by a
/// path of directories, "/SRV/GATE/VARNIX1.CFG //SRV/BBS/DOOR32.SYS"); then
/// that later one.
size_t SlashPosition(const std::string& commandLine);

/// The drop-file path: everything after the separating "/", upper-cased; the
/// whole command line when it holds no "/", empty when "/" is its last byte.
std::string DropFilePathFromCommandLine(const std::string& commandLine);
