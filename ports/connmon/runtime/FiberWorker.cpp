/*
 * The constructor starts the thread and blocks on the future until run() has made the
 * CLongOperation, so m_operation is set when it returns. The thread then stays in OnProcess()
 * until the destructor's message stops it.
 */
#include "ports/connmon/runtime/FiberWorker.h"

#include "ports/connmon/runtime/FiberOps.h"

CFiberWorker::CFiberWorker()
{
    std::promise<boost::shared_ptr<CLongOperation>> ready;
    std::future<boost::shared_ptr<CLongOperation>> operation = ready.get_future();
    m_thread = std::thread(&CFiberWorker::run, this, std::move(ready));
    m_operation = operation.get();
}

CFiberWorker::~CFiberWorker()
{
    // The stop message holds its own reference to the operation, taken before the reset below.
    Send(m_operation, 0);
    // The operation and its fibers go on the thread they belong to.
    m_operation.reset();
    m_thread.join();
}

void CFiberWorker::run(std::promise<boost::shared_ptr<CLongOperation>> ready)
{
    boost::shared_ptr<CLongOperation> operation = NewObject<CLongOperation>();
    // The value is set before OnProcess(), which does not return until the operation stops.
    ready.set_value(operation);
    operation->OnProcess();
}
