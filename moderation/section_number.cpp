/*
 * Defines two program-wide variables and the values they start with.
 */
#include <string>

#include "moderation/error_log.h"

int SectionNumber = 0;
std::string ProgramShortName = "Varnix";
