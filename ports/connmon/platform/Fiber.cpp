#include "ports/connmon/platform/Fiber.h"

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

namespace ctx = boost::context;

namespace platform {

class Fiber {
public:
    Fiber(FiberRoutine routine, void* parameter) : m_routine(routine), m_parameter(parameter) {}

    ctx::fiber m_continuation;  // how to resume it while it is suspended
    FiberRoutine m_routine;     // null for a thread's first fiber
    void* m_parameter;
    bool m_ended = false;
    const void* m_stackBottom = nullptr;  // for the address sanitizer's stack switching
    size_t m_stackSize = 0;
};

namespace {

thread_local std::unique_ptr<Fiber> t_threadFiber;
thread_local Fiber* t_current = nullptr;
// The fiber that just handed control over; whoever gets control keeps its continuation.
thread_local Fiber* t_previous = nullptr;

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
    if (t_previous && !t_previous->m_stackBottom) {
        t_previous->m_stackBottom = bottom;
        t_previous->m_stackSize = size;
    }
#else
    (void)fakeStack;
#endif
}

void keepPrevious(ctx::fiber&& from)
{
    if (t_previous)
        t_previous->m_continuation = std::move(from);
}

ctx::fiber runFiber(Fiber* self, ctx::fiber&& from)
{
    endSwitch(nullptr);
    keepPrevious(std::move(from));
    self->m_routine(self->m_parameter);
    // The routine returned: its thread's first fiber goes on, and this one is finished.
    self->m_ended = true;
    Fiber* root = t_threadFiber.get();
    t_previous = self;
    t_current = root;
    beginSwitch(root, nullptr);
    return std::move(root->m_continuation);
}

}  // namespace

Fiber* convertThreadToFiber(void* parameter)
{
    if (!t_threadFiber) {
        t_threadFiber.reset(new Fiber(nullptr, parameter));
        t_current = t_threadFiber.get();
    }
    return t_threadFiber.get();
}

Fiber* currentFiber() { return t_current; }

void* fiberData(Fiber* fiber) { return fiber ? fiber->m_parameter : nullptr; }

Fiber* createFiber(FiberRoutine routine, void* parameter)
{
    if (!t_current || !routine)
        return nullptr;
    std::unique_ptr<Fiber> fiber(new (std::nothrow) Fiber(routine, parameter));
    if (!fiber)
        return nullptr;
    try {
        ctx::protected_fixedsize_stack stack(kFiberStackBytes);
        Fiber* self = fiber.get();
        fiber->m_continuation = ctx::fiber(std::allocator_arg, stack,
                                           [self](ctx::fiber&& from) { return runFiber(self, std::move(from)); });
    } catch (const std::exception& e) {
        Utils::Logger::instance()->errorExt("fiber not created: %s", e.what());
        return nullptr;
    }
    return fiber.release();
}

bool switchToFiber(Fiber* fiber)
{
    Fiber* from = t_current;
    if (!from || !fiber || fiber == from || fiber->m_ended || !fiber->m_continuation)
        return false;
    t_previous = from;
    t_current = fiber;
    void* fakeStack = nullptr;
    beginSwitch(fiber, &fakeStack);
    ctx::fiber back = std::move(fiber->m_continuation).resume();
    // Control is back on `from`: the fiber that handed it over is suspended in `back`.
    endSwitch(fakeStack);
    t_current = from;
    keepPrevious(std::move(back));
    return true;
}

void deleteFiber(Fiber* fiber)
{
    if (!fiber || fiber == t_current || fiber == t_threadFiber.get())
        return;
    delete fiber;
}

}  // namespace platform
