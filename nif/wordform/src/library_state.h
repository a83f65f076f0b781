// What the library keeps between calls: the category registry, the settings and the Japanese
// splitting switch. Jobs hold the registry by a shared pointer of their own.
#pragma once

#include "nif/wordform/src/category_registry.h"
#include "nif/wordform/src/settings.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace wordform {

struct library_state {
    std::shared_ptr<category_registry> registry = std::make_shared<category_registry>();
    wordform_settings settings;
    // Non-zero: Japanese words are split and pages may declare code pages only ICU knows. A scan
    // reads it once, when it starts.
    std::atomic<uint32_t> jp_enabled{0};
};

}  // namespace wordform
