#include "door/door_layer.h"

namespace varnix {

DoorLayer Door;

}  // namespace varnix
