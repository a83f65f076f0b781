/*
 * Keeps each thread's idle and released fibers in a thread_local FiberLists. A CLongOperation's
 * worker fiber loops in FiberProcess(), taking packets and running their messages.
 * CLockedOperation::Start() parks the running fiber in m_waiting through ContinueProcessing() and
 * switches to an idle fiber, which is made when none is left. The operation's message then calls
 * ReleaseProcessing(), which queues the parked fiber as released. The next DoReleaseProcessing(),
 * run after a packet, parks the running fiber as idle and switches back to the released one.
 */
#include "ports/connmon/runtime/FiberOps.h"

#include <exception>
#include <memory>

#include "Common/log/Logger.h"
#include "ports/connmon/runtime/sockets/basetransport.h"

using Utils::logger;

using platform::Fiber;

namespace {

const size_t kMostIdleFibers = 5;

// A thread's fibers that are not running; freed (suspended ones unwound) when the thread ends.
struct FiberLists {
    std::list<Fiber*> idle;
    std::list<Fiber*> released;
    bool releasePending = false;
    boost::shared_ptr<CLongOperation> maker;
    boost::weak_ptr<CLongOperation> first;

    ~FiberLists()
    {
        // The maker is dropped first, so an operation whose last owner is this pointer is
        // destroyed while both lists still exist.
        maker.reset();
        for (Fiber* fiber : idle)
            platform::deleteFiber(fiber);
        for (Fiber* fiber : released)
            platform::deleteFiber(fiber);
    }
};

FiberLists& lists()
{
    // The platform's fibers of the thread first: they must outlive these lists.
    platform::currentFiber();
    // Thread-local objects are destroyed in the reverse order of their construction, which is why
    // the call above must come first.
    thread_local FiberLists perThread;
    return perThread;
}

void FiberThunc(void* parameter)
{
    // A fiber made with a null parameter returns at once without taking packets.
    if (parameter)
        static_cast<CLongOperation*>(parameter)->FiberProcess();
}

}  // namespace

std::list<Fiber*>& FreeFiber() { return lists().idle; }
std::list<Fiber*>& ReleaseFiber() { return lists().released; }
bool& fReleseFiber() { return lists().releasePending; }
boost::shared_ptr<CLongOperation>& qop() { return lists().maker; }

CLongOperation::CLongOperation() { initializeFibers(); }

CLongOperation::~CLongOperation()
{
    // DoReleaseProcessing() can park the worker on the idle list; removing it here keeps that list
    // from holding a deleted fiber.
    FreeFiber().remove(m_workerFiber);
    platform::deleteFiber(m_workerFiber);
}

void CLongOperation::OnCreate()
{
    if (lists().first.expired())
        lists().first = get_shared();
}

void CLongOperation::initializeFibers()
{
    // The thread fiber is set again on every call, so it always belongs to the thread that last
    // called, while the worker fiber is made only once.
    m_threadFiber = platform::convertThreadToFiber(this);
    if (m_workerFiber)
        return;
    m_workerFiber = CreateNewFiber();
    // The worker is this operation's own, not an idle fiber for others.
    FreeFiber().remove(m_workerFiber);
}

Fiber* CLongOperation::CreateNewFiber()
{
    Fiber* fiber = platform::createFiber(&FiberThunc, this);
    if (fiber)
        FreeFiber().push_back(fiber);
    return fiber;
}

void CLongOperation::OnProcess()
{
    initializeFibers();
    platform::switchToFiber(m_workerFiber);
}

void CLongOperation::OnMessage(int) { m_stop = true; }

void CLongOperation::FiberProcess()
{
    CompletionPort& port = Net::CWsaManager::Instance().port();
    while (!m_stop) {
        uint32_t bytes = 0;
        uintptr_t key = 0;
        OVERLAPPEDEX* taken = nullptr;
        // The one-second time-out bounds how long a set m_stop goes unseen.
        HRESULT_T result = port.DequeuePacket(1000, bytes, key, taken);
        // Any packet that is taken is freed here, including one with no record or message.
        std::unique_ptr<OVERLAPPEDEX> overlapped(taken);
        if (overlapped && overlapped->record && overlapped->record->message) {
            CompletionRecord& record = *overlapped->record;
            record.bytes = bytes;
            // Turns the HRESULT back into a Win32 error: 0x80070102 becomes 258.
            record.result = result == 0 ? 0 : (result & 0xFFFF);
            try {
                record.message->Execute();
            } catch (const std::exception& e) {
                logger().errorExt("message failed: %s", e.what());
            }
        }
        // The packet is freed before DoReleaseProcessing(), which may switch fibers and not return
        // for a long time.
        overlapped.reset();
        DoReleaseProcessing();
    }
    ShutdownQueuedEvent();
}

bool CLockedOperation::Start(unsigned long milliseconds)
{
    if (milliseconds != 0) {
        if (StartTimer(get_shared(), 0, milliseconds) == 0)
            return false;
    } else {
        // With no delay the message is posted at once, but the fiber is still suspended until the
        // port delivers it.
        Send(get_shared(), 0);
    }
    // Another fiber of this thread takes the message and releases m_waiting; Start() returns only
    // once DoReleaseProcessing() switches back here.
    return ContinueProcessing(m_waiting);
}

void CLockedOperation::OnMessage(int) { ReleaseProcessing(m_waiting); }

bool ContinueProcessing(Fiber*& waiting)
{
    Fiber* current = platform::currentFiber();
    if (!current)
        return false;
    std::list<Fiber*>& idle = FreeFiber();
    if (idle.empty()) {
        // The fallback is a weak pointer, so the first operation must still be alive to make a
        // fiber.
        boost::shared_ptr<CLongOperation> maker = qop() ? qop() : lists().first.lock();
        if (!maker || !maker->CreateNewFiber())
            return false;
    }
    Fiber* next = idle.front();
    idle.pop_front();
    // Set before the switch because the fiber switched to may run the message that releases
    // `waiting`.
    waiting = current;
    fReleseFiber() = false;
    if (!platform::switchToFiber(next)) {
        // The fiber goes back to the front of the idle list, undoing the pop above.
        idle.push_front(next);
        waiting = nullptr;
        return false;
    }
    return true;
}

void ReleaseProcessing(Fiber*& waiting)
{
    if (!waiting)
        return;
    // Released fibers are resumed from the back, so the one released last is resumed first.
    ReleaseFiber().push_back(waiting);
    waiting = nullptr;
    fReleseFiber() = true;
}

void DoReleaseProcessing()
{
    if (fReleseFiber()) {
        std::list<Fiber*>& released = ReleaseFiber();
        if (released.empty()) {
            fReleseFiber() = false;
        } else {
            Fiber* resumed = released.back();
            released.pop_back();
            // The running fiber becomes idle before the switch so it can be reused; if the switch
            // fails it is taken off again. The flag stays set while other released fibers remain.
            FreeFiber().push_front(platform::currentFiber());
            if (!platform::switchToFiber(resumed))
                FreeFiber().pop_front();
        }
    }
    std::list<Fiber*>& idle = FreeFiber();
    // For example, 7 idle fibers lose the last two.
    while (idle.size() > kMostIdleFibers) {
        Fiber* fiber = idle.back();
        idle.pop_back();
        platform::deleteFiber(fiber);
    }
}

void lckDelay(int milliseconds)
{
    boost::shared_ptr<CLockedOperation> operation = NewObject<CLockedOperation>();
    // A negative delay counts as 0; Start()'s failure is ignored, so the call then returns without
    // waiting.
    operation->Start(static_cast<unsigned long>(milliseconds < 0 ? 0 : milliseconds));
}
