#include "door/door_layer.h"

DoorLayer Door;
