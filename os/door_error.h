// The one exception type of the door: a run-time failure carrying its DOS
// error number (53 file not found, 76 path not found, 62 input past end ...).
// It is thrown by the platform layer and by the door's own checks, and caught
// in exactly one place once the error handler is armed.
#pragma once

#include <string>

struct DoorError {
    int Number;          ///< DOS error number, as the error log reports it.
    std::string Detail;  ///< What failed, for messages before the handler is armed.
};

/// Throws DoorError{number, detail}.
[[noreturn]] inline void RaiseDoorError(int number, const std::string& detail = std::string()) {
    throw DoorError{number, detail};
}
