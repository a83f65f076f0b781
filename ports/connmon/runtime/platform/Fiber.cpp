#include "ports/connmon/runtime/platform/Fiber.h"

#include <boost/context/fiber.hpp>
#include <boost/context/protected_fixedsize_stack.hpp>

#include <exception>
#include <memory>
#include <new>

#include "Common/log/Logger.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#define CONNMON_FIBER_ASAN 1
#endif

using Utils::logger;

namespace ctx = boost::context;

namespace platform {

class Fiber {
public:
    Fiber(FiberRoutine routine, void* parameter) : m_routine(routine), m_parameter(parameter) {}

    ctx::fiber m_continuation;  // how to resume it while it is suspended
    FiberRoutine m_routine;     // null for a thread's first fiber
    void* m_parameter;
    bool m_ended = false;
    bool m_unwinding = false;             // being deleted: its routine is left at once
    Fiber* m_returnTo = nullptr;          // who gets control when its routine has ended
    const void* m_stackBottom = nullptr;  // for the address sanitizer's stack switching
    size_t m_stackSize = 0;
};

namespace {

// Thrown inside a fiber that is being deleted, to leave its routine with its stack unwound.
// Derived from nothing, so that no handler of the routine takes it.
struct FiberUnwind {};

// A thread's fibers: made on the thread's first use of this module, so that it outlives
// whatever the thread made later that holds fibers (thread-local objects go in reverse order).
struct ThreadFibers {
    std::unique_ptr<Fiber> root;
    Fiber* current = nullptr;
    // The fiber that just handed control over; whoever gets control keeps its continuation.
    Fiber* previous = nullptr;
};

ThreadFibers& threadFibers()
{
    thread_local ThreadFibers fibers;
    return fibers;
}

void beginSwitch(Fiber* to, void** fakeStack)
{
#ifdef CONNMON_FIBER_ASAN
    __sanitizer_start_switch_fiber(fakeStack, to->m_stackBottom, to->m_stackSize);
#else
    (void)to;
    (void)fakeStack;
#endif
}

// Where control arrives: learns the stack it came from, for the way back.
void endSwitch(void* fakeStack)
{
#ifdef CONNMON_FIBER_ASAN
    const void* bottom = nullptr;
    size_t size = 0;
    __sanitizer_finish_switch_fiber(fakeStack, &bottom, &size);
    if (threadFibers().previous && !threadFibers().previous->m_stackBottom) {
        threadFibers().previous->m_stackBottom = bottom;
        threadFibers().previous->m_stackSize = size;
    }
#else
    (void)fakeStack;
#endif
}

void keepPrevious(ctx::fiber&& from)
{
    if (threadFibers().previous)
        threadFibers().previous->m_continuation = std::move(from);
}

ctx::fiber runFiber(Fiber* self, ctx::fiber&& from)
{
    endSwitch(nullptr);
    keepPrevious(std::move(from));
    try {
        if (!self->m_unwinding)
            self->m_routine(self->m_parameter);
    } catch (const FiberUnwind&) {
    }
    // The routine has ended: the fiber that deletes this one, or else the thread's first
    // fiber, goes on.
    self->m_ended = true;
    Fiber* next = self->m_returnTo ? self->m_returnTo : threadFibers().root.get();
    threadFibers().previous = self;
    threadFibers().current = next;
    beginSwitch(next, nullptr);
    return std::move(next->m_continuation);
}

}  // namespace

Fiber* convertThreadToFiber(void* parameter)
{
    if (!threadFibers().root) {
        threadFibers().root.reset(new Fiber(nullptr, parameter));
        threadFibers().current = threadFibers().root.get();
    }
    return threadFibers().root.get();
}

Fiber* currentFiber() { return threadFibers().current; }

void* fiberData(Fiber* fiber) { return fiber ? fiber->m_parameter : nullptr; }

Fiber* createFiber(FiberRoutine routine, void* parameter)
{
    if (!threadFibers().current || !routine)
        return nullptr;
    std::unique_ptr<Fiber> fiber(new (std::nothrow) Fiber(routine, parameter));
    if (!fiber)
        return nullptr;
    try {
        // The stack is taken here, so that its bounds are known for the address sanitizer.
        ctx::protected_fixedsize_stack allocator(kFiberStackBytes);
        ctx::stack_context stack = allocator.allocate();
        fiber->m_stackBottom = static_cast<char*>(stack.sp) - stack.size;
        fiber->m_stackSize = stack.size;
        Fiber* self = fiber.get();
        fiber->m_continuation = ctx::fiber(
            std::allocator_arg, ctx::preallocated(stack.sp, stack.size, stack), allocator,
            [self](ctx::fiber&& from) { return runFiber(self, std::move(from)); });
    } catch (const std::exception& e) {
        logger().errorExt("fiber not created: %s", e.what());
        return nullptr;
    }
    return fiber.release();
}

bool switchToFiber(Fiber* fiber)
{
    Fiber* from = threadFibers().current;
    if (!from || !fiber || fiber == from || fiber->m_ended || !fiber->m_continuation)
        return false;
    threadFibers().previous = from;
    threadFibers().current = fiber;
    void* fakeStack = nullptr;
    beginSwitch(fiber, &fakeStack);
    ctx::fiber back = std::move(fiber->m_continuation).resume();
    // Control is back on `from`: the fiber that handed it over is suspended in `back`.
    endSwitch(fakeStack);
    threadFibers().current = from;
    keepPrevious(std::move(back));
    if (from->m_unwinding)
        throw FiberUnwind();
    return true;
}

void deleteFiber(Fiber* fiber)
{
    if (!fiber || fiber == threadFibers().current || fiber == threadFibers().root.get())
        return;
    // A fiber that has not ended leaves its routine on its own stack first (a suspended one
    // unwinding it), through an ordinary switch, so that every stack change is one the
    // address sanitizer is told of.
    if (!fiber->m_ended && fiber->m_continuation) {
        fiber->m_unwinding = true;
        fiber->m_returnTo = threadFibers().current;
        switchToFiber(fiber);
    }
    delete fiber;
}

}  // namespace platform
