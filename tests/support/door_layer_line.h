// The door layer of this test process on a pseudo-terminal line: InitDoor
// as start-up calls it, for a caller on COM1, so that the door layer's
// operations can be driven and their exact bytes read on the caller's side.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "door/door_tables.h"

namespace varnix {

class DoorLayerLine : public ::testing::Test {
protected:
    /// Opens the line and initialises the door layer for this caller.
    void SetUp() override;
    void TearDown() override;

    /// Initialises again with another caller (port text, ANSI flag, minutes).
    void StartDoorLayer(const CallerRecord& caller);

    /// The bytes the caller has received since the last call (waits briefly
    /// for stragglers).
    std::string Received(int settleMs = 50);

    /// Bytes the caller types.
    void Type(const std::string& bytes);

    CallerRecord Caller;
    int Master = -1;
    std::string SlavePath;
};

}  // namespace varnix
