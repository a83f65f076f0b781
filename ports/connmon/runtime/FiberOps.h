// Carried runtime: none of connmon_port's six commands starts it.
// Long operations on fibers. A CLongOperation's worker fiber takes packets from the socket
// manager's completion port and runs their messages; a message handler that must wait
// (lckDelay) suspends its fiber while another idle fiber (made by `qop` when none is left)
// goes on taking packets, and is resumed after the packet that woke it.
//
// All of it runs on one thread: the one that runs the operation's OnProcess(). The fiber
// lists are that thread's own.
#pragma once

#include <atomic>
#include <list>

#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include "ports/connmon/fwtimer.h"
#include "ports/connmon/runtime/ExecMessages.h"
#include "ports/connmon/runtime/TObject.h"
#include "ports/connmon/runtime/platform/Fiber.h"
#include "ports/connmon/runtime/sockets/basetransport.h"

class CLongOperation : public TObject<CLongOperation>, public THandler<int> {
public:
    CLongOperation();
    ~CLongOperation() override;

    void OnCreate() override;
    // Takes packets on the calling thread's fibers until OnMessage() stops it.
    virtual void OnProcess();
    virtual bool ValidatePointer(void*& pointer) { return pointer != nullptr; }
    // Any message stops the operation after the packet being run (at most 1000 ms later).
    void OnMessage(int message) override;

    // The loop of every fiber this operation makes.
    void FiberProcess();
    // A new idle fiber running FiberProcess(), appended to the idle list; null on failure.
    platform::Fiber* CreateNewFiber();
    bool stopping() const { return m_stop; }

private:
    void initializeFibers();
    void ShutdownQueuedEvent() {}

    std::atomic<bool> m_stop{false};
    platform::Fiber* m_threadFiber = nullptr;
    platform::Fiber* m_workerFiber = nullptr;
};

// Suspends the fiber that calls Start() until its message arrives (after a delay, or at once).
class CLockedOperation : public TObject<CLockedOperation>, public THandler<int> {
public:
    // True once the fiber was suspended and has been resumed; false, without waiting, when the
    // timer cannot be armed or the thread has no fiber to go on with.
    bool Start(unsigned long milliseconds);
    void OnMessage(int message) override;

private:
    platform::Fiber* m_waiting = nullptr;
};

// The calling thread's fiber lists.
std::list<platform::Fiber*>& FreeFiber();
std::list<platform::Fiber*>& ReleaseFiber();
bool& fReleseFiber();
// The operation that makes new fibers; when unset, the first CLongOperation of the thread.
boost::shared_ptr<CLongOperation>& qop();

// Suspends the calling fiber, storing it in `waiting`, and runs an idle fiber (made when none
// is left). False, nothing done, when the thread is not a fiber or no fiber can be had.
bool ContinueProcessing(platform::Fiber*& waiting);
// Marks the fiber held in `waiting` for resumption and clears `waiting`.
void ReleaseProcessing(platform::Fiber*& waiting);
// Resumes the fiber marked last, keeping the calling one idle; then frees idle fibers beyond 5.
void DoReleaseProcessing();

// Suspends the calling fiber for `milliseconds`.
void lckDelay(int milliseconds);

// Posts `message` for the object through the socket manager's completion port.
template <class T, class M>
void Send(const boost::shared_ptr<T>& object, M message)
{
    if (!object)
        return;
    boost::shared_ptr<IBaseExec> exec(new CStoredExec<T, M>(message, object, object->GetGuid()));
    AddMessage2IO(new CIOPortExec(exec));
}
