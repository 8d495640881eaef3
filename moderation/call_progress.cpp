#include "moderation/call_progress.h"

CallProgress Progress;
