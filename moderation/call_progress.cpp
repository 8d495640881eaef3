#include "moderation/call_progress.h"

namespace varnix {

CallProgress Progress;

}  // namespace varnix
