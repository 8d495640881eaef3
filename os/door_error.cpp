// The errno table and the system's reasons in words (os/door_error.h).
#include "os/door_error.h"

#include <errno.h>
#include <string.h>

namespace varnix {

using namespace DoorErrorNumber;

// Contexts with their own meanings are tried first and the shared table last, so EACCES gives 70
// for Program but 75 for File. An err of 0 is no success here: it ends in the default, so call
// this only after a failure.
int DoorErrorFromErrno(int err, ErrnoContext context) {
    if (context == ErrnoContext::Program && (err == EACCES || err == EPERM || err == ENOEXEC || err == EISDIR))
        return PermissionDenied;
    // Codes not listed here fall through to the shared table, so ENOENT on a device still gives
    // 53.
    if (context == ErrnoContext::Device) {
        switch (err) {
            case ENXIO:
            case ENODEV:
            case ECONNREFUSED:
            case ECONNRESET:
            case ETIMEDOUT:
            case EHOSTUNREACH:
            case ENETUNREACH:
            case EADDRNOTAVAIL: return FileNotFound;  // nobody there: as a file that is missing
            case EBUSY: return PermissionDenied;
            default: break;
        }
    }
    switch (err) {
        case ENOENT: return FileNotFound;
        case ENOTDIR: return PathNotFound;
        case EACCES:
        case EPERM: return PathAccessError;
        case EROFS: return PermissionDenied;
        case ENOSPC:
        case EDQUOT:
        case EFBIG: return DiskFull;
        case EMFILE:
        case ENFILE: return TooManyFiles;
        case EIO: return DeviceIoError;
        case EXDEV: return RenameAcrossDisks;
        case ENAMETOOLONG: return BadFileName;
        default: return context == ErrnoContext::Device ? DeviceIoError : PathAccessError;
    }
}

std::string ErrnoText(int err, ReasonCase form) {
    char buffer[128];
    // This is the GNU strerror_r, whose result may point to a static string and leave buffer
    // untouched, so the returned pointer is what must be read.
    std::string text = strerror_r(err, buffer, sizeof buffer);
    // Only a leading ASCII capital changes, whatever the locale: "Input/output error" becomes
    // "input/output error".
    if (form == ReasonCase::Lower && !text.empty() && text[0] >= 'A' && text[0] <= 'Z')
        text[0] = char(text[0] - 'A' + 'a');
    return text;
}

}  // namespace varnix
