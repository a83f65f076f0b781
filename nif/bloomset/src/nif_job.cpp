/*
 * Gives any time left in a step to the reaper when it is not idle.
 */
#include "nif/bloomset/src/nif_job.h"

#include "nif/bloomset/src/reaper.h"

namespace bloomset {

void help_reaper(slice const& s)
{
    if (s.more() && !reaper::instance().idle())
        reaper::instance().work([&s] { return s.more(); });
}

}  // namespace bloomset
