// Peak resident memory of one piece of work: everything it touched, heap, glib and anonymous
// mappings alike, which an operator-new counter would miss.
#pragma once

#include <cstddef>
#include <functional>

namespace bench_common {

// Bytes by which the process's resident peak rose above its resident size at the start while
// `work` ran; 0 when the kernel cannot reset the peak.
size_t peakResidentGrowth(const std::function<void()>& work);

}  // namespace bench_common
