// Lists nobody uses any more, given back in steps (Common/memory/Reaper.h). Freeing the levels of
// a large list (munmap of a gigabyte of touched pages) takes far longer than a scheduler may be
// held, so a dropped list that is not cheap to free waits there, and the NIF calls that drop lists
// give it back a slice at a time before they answer (other calls help with a short slice when
// something waits).
#pragma once

#include "nif/bloomset/src/bloom_list.h"

#include "Common/memory/Reaper.h"

#include <memory>

namespace bloomset {

using reaper = Utils::Reaper<fbl_t, 64 * 1024>;

// A new empty list whose last owner hands it to the reaper.
std::shared_ptr<fbl_t> new_list();

}  // namespace bloomset
