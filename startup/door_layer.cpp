/*
 * Defines the single shared door state that InitDoor fills.
 */
#include "startup/door_layer.h"

// Set Text and Setting before opening the line; LineOpenFailed reads Setting.
DoorLayer Door;
