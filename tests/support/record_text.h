// What the record beside a list (moderation/name_record.h) holds, read by
// the door's own code, as text a test compares.
#pragma once

#include <string>
#include <vector>

namespace varnix {

/// The notes of the record beside the list at listPath (a Linux path), one
/// line each in the notes' text form (NoteLine) with its line end: names
/// first, then patterns, then user numbers, each in the order they were written. "" when the
/// list has no record.
std::string RecordNotes(const std::string& listPath);

/// The history of the record, oldest first, as "what name (by) why" lines
/// ("add Bob Roe (varnix-list (jane)) flooding"), of one name or of all.
std::vector<std::string> RecordHistory(const std::string& listPath, const std::string& name = "");

}  // namespace varnix
