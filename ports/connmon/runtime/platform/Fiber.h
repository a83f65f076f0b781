// Carried runtime: none of connmon_port's six commands starts it.
// Fibers on Boost.Context: a thread becomes a fiber with convertThreadToFiber(), creates more
// with createFiber() and hands control from one to another with switchToFiber(). Every fiber
// belongs to the thread that created it. Fiber stacks are 256 KiB with a guard page below.
//
// A fiber whose routine returns switches back to its thread's first fiber (the one
// convertThreadToFiber made). Deleting a suspended fiber unwinds its stack: code that runs on
// fibers must let exceptions it does not know pass (no catch (...) that swallows).
#pragma once

#include <cstddef>

namespace platform {

class Fiber;
typedef void (*FiberRoutine)(void* parameter);

const size_t kFiberStackBytes = 256 * 1024;

// The calling thread's fiber, made on the first call; `parameter` is kept as its data.
Fiber* convertThreadToFiber(void* parameter);
// The fiber that runs on the calling thread; nullptr before convertThreadToFiber.
Fiber* currentFiber();
void* fiberData(Fiber* fiber);
// A suspended fiber that runs `routine` when first switched to; nullptr when the thread is not
// a fiber or no stack can be had.
Fiber* createFiber(FiberRoutine routine, void* parameter);
// Suspends the calling fiber and runs `fiber` (false, nothing done, when either is missing, it
// is the running fiber, or it has ended).
bool switchToFiber(Fiber* fiber);
// Frees a fiber that is not running; a suspended one has its stack unwound first.
void deleteFiber(Fiber* fiber);

}  // namespace platform
