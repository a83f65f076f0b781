// What one loaded instance of the module "lemma_core" keeps between calls (Common/NifInstance.h):
// the category registry, the settings, the Japanese splitting switch, the atoms of its answers
// and the resource type its jobs wait in; and, while it lives, the library's thread that gives
// back dropped memory. Jobs hold the registry by a shared pointer of their own and copy the rest
// they read, so a purged instance's categories serve its last jobs.
#pragma once

#include "nif/wordform/src/category_registry.h"
#include "nif/wordform/src/reaper.h"
#include "nif/wordform/src/settings.h"

#include <erl_nif.h>

#include <atomic>
#include <cstdint>
#include <memory>

namespace wordform {

// The atoms the NIFs answer with.
struct nif_atoms {
    ERL_NIF_TERM true_, ok;
};

struct library_state {
    // First, so that it goes last: what the registry drops when the state goes is still given
    // back by the thread.
    reaper_thread::User reaper_user{"wordform_reaper"};
    std::shared_ptr<category_registry> registry = std::make_shared<category_registry>();
    wordform_settings settings;
    // Non-zero: Japanese words are split and pages may declare code pages only ICU knows. A scan
    // reads it once, when it starts.
    std::atomic<uint32_t> jp_enabled{0};
    ErlNifResourceType* job_type = nullptr;
    nif_atoms atoms{};
};

}  // namespace wordform
