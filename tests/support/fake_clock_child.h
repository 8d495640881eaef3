// Runs a unit test again in a child process under libfaketime, so that a test
// of waits and pauses can let the clock run faster than the real pace.
#pragma once

#include <string>

namespace varnix {

/// Runs the current test once more in a child process under libfaketime with
/// FAKETIME set to fakeTime. Gives true where the test body is to run: in
/// that child, or at once when libfaketime is not installed (the body then
/// runs at the real pace). In the test process itself it expects the child
/// to pass and gives false.
bool RunsUnderFakeClock(const std::string& fakeTime);

}  // namespace varnix
