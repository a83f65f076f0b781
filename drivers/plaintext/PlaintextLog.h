// The logger as the commands use it. Documents are logged only as excerpts, and an excerpt is
// built only when a debug line will be written.
#pragma once

#include "Common/log/Logger.h"

namespace plaintext {

using Utils::logger;

inline bool debugging()
{
    const Utils::Logger& log = logger();
    return log.isEnabled() && log.debug();
}

}  // namespace plaintext
