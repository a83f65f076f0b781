// Carried runtime: none of connmon_port's six commands starts it.
// A thread that takes the socket manager's completion packets on fibers (a CLongOperation)
// until it is stopped: what runs the socket channels' messages and the timers' messages.
// One per process: fibers resumed by a message belong to the thread that took it.
#pragma once

#include <boost/shared_ptr.hpp>

#include <future>
#include <thread>

class CLongOperation;

class CFiberWorker {
public:
    CFiberWorker();
    // Stops the operation (after the packet it runs) and joins the thread.
    ~CFiberWorker();
    CFiberWorker(const CFiberWorker&) = delete;
    CFiberWorker& operator=(const CFiberWorker&) = delete;

private:
    void run(std::promise<boost::shared_ptr<CLongOperation>> ready);

    std::thread m_thread;
    boost::shared_ptr<CLongOperation> m_operation;
};
