// What one loaded instance of the module "bloomset" keeps (Common/NifInstance.h): its lists, its
// settings, the atoms of its answers and the resource type its jobs wait in. Every job holds the
// state it began with until it ends, so a purged instance's lists and settings serve its last
// jobs.
#pragma once

#include "nif/bloomset/src/list_registry.h"
#include "nif/bloomset/src/nif_settings.h"
#include "nif/bloomset/src/reaper.h"

#include <erl_nif.h>

#include <memory>

namespace bloomset {

using registry_ptr = std::shared_ptr<list_registry>;

// The atoms every answer uses.
struct nif_atoms {
    ERL_NIF_TERM ok, true_, false_;
};

struct library_state {
    registry_ptr registry;
    nif_settings settings;
    ErlNifResourceType* job_type = nullptr;
    nif_atoms atoms{};

    library_state() = default;
    library_state(library_state const&) = delete;
    library_state& operator=(library_state const&) = delete;
    // The instance's lists are given back in one go when its last holder lets it go: a newer
    // library loaded from another file has a reaper of its own and never works this one's.
    ~library_state()
    {
        registry.reset();
        reaper::instance().drain();
    }
};

using library_ptr = std::shared_ptr<library_state>;

}  // namespace bloomset
