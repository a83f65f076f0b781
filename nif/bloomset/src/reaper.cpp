/*
 * New lists get a deleter that hands them to the reaper singleton.
 */
#include "nif/bloomset/src/reaper.h"

namespace bloomset {

std::shared_ptr<fbl_t> new_list()
{
    return std::shared_ptr<fbl_t>(new fbl_t, [](fbl_t* list) { reaper::instance().take(list); });
}

}  // namespace bloomset
