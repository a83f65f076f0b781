#include "Common/port/EtermMain.h"

#include <algorithm>
#include <csignal>
#include <memory>
#include <new>
#include <poll.h>
#include <unistd.h>

#include "Common/ErlUtils.h"
#include "Common/log/Logger.h"
#include "Common/memory/ByteBuffers.h"
#include "Common/port/StreamThread.h"
#include "Common/port/erl_comm.h"
#include "Common/threads/ThreadPool.h"

namespace {

using Utils::logger;

// The largest buffer a frame takes from the kept ones before its bytes arrive: a length that
// no bytes follow must not cost its own size.
const size_t kTakenAhead = 64u << 20;

// Reads one frame's term into the task; false when the input ended, which ends the loop. A
// frame whose bytes did not all arrive is dropped. Memory that runs out ends the loop too, by
// std::bad_alloc, as it does anywhere else in the program.
bool readRequest(int fd, int length, std::vector<unsigned char>& term)
{
    try {
        term = Utils::ByteBuffers::take(std::min(static_cast<size_t>(length), kTakenAhead));
        int got = erl_comm::read_cmd(fd, term, length);
        return got >= 0 && got == length - 1;
    } catch (const std::bad_alloc&) {
        logger().errorExt("request of %d bytes does not fit in memory: input closed", length);
        throw;
    }
}

// How often the reading loop, held while the queue is full, looks whether the port has closed.
const core::time::TimeSpan kInputCheck(0, 100);

// Whether the other end of the input has closed (a pipe reports it even with bytes unread).
bool writerGone(int fd)
{
    pollfd input{fd, POLLIN, 0};
    return ::poll(&input, 1, 0) > 0 && (input.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

}  // namespace

CEtermMain::CEtermMain()
    : m_manager(new EtermClassManager()), m_mode(mode_None), m_threads(0), m_in(STDIN_FILENO),
      m_out(STDOUT_FILENO)
{
}

CEtermMain::~CEtermMain() { delete m_manager; }

bool CEtermMain::init(int mode, int threads)
{
    if (mode < mode_Threaded || mode > mode_Driver) {
        logger().errorExt("port root: unknown mode %d", mode);
        return false;
    }
    m_mode = mode;
    m_threads = threads;
    return true;
}

void CEtermMain::setStreams(int in, int out)
{
    m_in = in;
    m_out = out;
}

void CEtermMain::reply(CIPCParams& frame)
{
    const unsigned char* bytes = frame.adv.lpdata();
    const size_t length = frame.adv.length();
    const ITermTail* tail = frame.tail().get();
    {
        CCritSecLock lock(m_replyLock);
        const bool written = tail ? erl_comm::write_frame(m_out, bytes, length, *tail)
                                  : erl_comm::write_frame(m_out, bytes, length);
        if (!written)
            logger().errorExt("reply of %zu bytes could not be written",
                              length + (tail ? tail->size() : 0));
    }
    Utils::ByteBuffers::give(std::move(frame.adv.data));
    frame.adv.data.clear();
}

void CEtermMain::nativeThreadDriverMode(const void* data, size_t length,
                                        std::vector<unsigned char>& reply)
{
    reply.clear();
    FrameCollector collector(reply);
    StreamThread::runDriverRequest(m_manager, static_cast<const unsigned char*>(data), length,
                                   collector);
}

void CEtermMain::mainLoop()
{
    // A reader that has gone away must end a write with an error, not the process.
    signal(SIGPIPE, SIG_IGN);
    if (m_mode == mode_Threaded)
        mainLoopThreadedMode();
    else if (m_mode == mode_Single)
        mainLoopSingleMode();
    else
        logger().errorExt("port root: no request loop in mode %d", m_mode);
}

void CEtermMain::mainLoopThreadedMode()
{
    logger().debugExt("Main Loop Threaded Mode+");
    {
        core::thread::ThreadPool pool(static_cast<uint64_t>(m_threads > 0 ? m_threads : 0),
                                      kQueueLimit);
        // Gone before the pool, whichever way the loop ends: the handler runs before the pool
        // waits for the running requests, once, also when it ran while the queue was full.
        struct InputEnd {
            const std::function<void()>& handler;
            bool ran = false;
            void run()
            {
                if (ran || !handler)
                    return;
                ran = true;
                try {
                    handler();
                } catch (...) {
                    // The running requests are waited for all the same.
                    logger().errorExt("port loop: the end-of-input handler failed");
                }
            }
            ~InputEnd() { run(); }
        } inputEnd{m_inputEnded};
        for (;;) {
            // While the queue is full the next request stays unread: the pipe and the runtime's
            // port queue hold the sender back, and no request goes unanswered. Replies go out
            // from the workers meanwhile. A port that closes meanwhile ends the input at once:
            // requests that wait on something outside are let go instead of holding the
            // program after its port.
            while (!pool.waitForRoom(kInputCheck))
                if (writerGone(m_in))
                    inputEnd.run();
            int length = erl_comm::read_len(m_in);
            if (length <= 0)
                break;
            std::unique_ptr<StreamThread> task(new StreamThread(m_manager, this));
            if (!readRequest(m_in, length, task->m_request))
                break;
            pool.addTask(task.release());  // there is room: this thread alone adds
        }
        logger().debugExt("Main Loop Threaded Mode-");
    }  // running requests finish and reply, waiting ones are dropped (also when memory ran out)
}

void CEtermMain::mainLoopSingleMode()
{
    logger().debugExt("Main Loop Single Mode+");
    int length = 0;
    for (;;) {
        length = erl_comm::read_len(m_in);
        if (length <= 0)
            break;
        StreamThread task(m_manager, this, StreamThread::Single);
        if (!readRequest(m_in, length, task.m_request)) {
            logger().debugExt("Fail in communication");
            break;
        }
        task.runTask();
    }
    logger().debugExt("Main Loop Single Mode-: %d", length);
}
