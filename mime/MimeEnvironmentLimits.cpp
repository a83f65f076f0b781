// The inflate cap lives apart from the coder registries, so that the compressed coders need
// nothing else of the environment.
#include "mime/MimeEnvironment.h"

#include <atomic>

namespace {
// Constant-initialised: valid before any dynamic initialiser runs.
std::atomic<size_t> s_maxInflatedSize{CMimeEnvironment::kDefaultMaxInflatedSize};
}  // namespace

void CMimeEnvironment::SetMaxInflatedSize(size_t bytes)
{
    s_maxInflatedSize.store(bytes, std::memory_order_relaxed);
}

size_t CMimeEnvironment::GetMaxInflatedSize()
{
    return s_maxInflatedSize.load(std::memory_order_relaxed);
}
