#pragma once

#include <QString>

namespace talvis {

// The system's reason for a failed call, in Russian, for messages to the user.
QString describeSystemError(int errnoValue);
// The same for the current errno.
QString describeLastSystemError();

} // namespace talvis
