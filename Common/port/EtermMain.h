// The root of a port: its dispatcher, its mode and its reply path.
//
// Port programs (modes 1 and 2) read request frames from standard input in mainLoop() and
// write each reply as one frame under the reply lock; drivers (mode 3) run each request on one
// of the runtime's asynchronous threads (StreamThread::runDriverRequest, from DriverEntry.h)
// and send the reply frame from the port's own thread.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "Common/codec/ipcparams.h"
#include "Common/port/StreamThread.h"
#include "Common/threads/CriticalSection.h"

class EtermClassManager;

class CEtermMain : public IReplySink {
public:
    enum Mode { mode_None = 0, mode_Threaded = 1, mode_Single = 2, mode_Driver = 3 };
    // Most requests that may wait for a worker; while that many wait, no further request is
    // read.
    static const size_t kQueueLimit = 1000;

    CEtermMain();
    ~CEtermMain();
    CEtermMain(const CEtermMain&) = delete;
    CEtermMain& operator=(const CEtermMain&) = delete;

    // False (and nothing changed) for a mode outside 1..3.
    bool init(int mode, int threads);
    int mode() const { return m_mode; }

    // Port programs: one reply frame (version byte and term) written whole under the reply lock.
    void reply(CIPCParams& frame) override;
    // Drivers: runs one request (the first byte, the version byte, is skipped unread) on the
    // calling thread; `reply` receives the reply frame, or stays empty when there is none.
    void nativeThreadDriverMode(const void* data, size_t length, std::vector<unsigned char>& reply);

    // Serves request frames until the input ends; modes 1 and 2 only.
    void mainLoop();
    // Called once the threaded loop reads no more (the input ended, or memory ran out), before
    // it waits for the running requests: a program whose requests may wait on something
    // outside cuts those waits short here, so that it ends with its port. What it throws is
    // logged.
    void setInputEndHandler(std::function<void()> handler) { m_inputEnded = std::move(handler); }
    // The streams of mainLoop() and reply(); standard input and output unless set.
    void setStreams(int in, int out);

    // Where command objects register (createEtermClassPtr); owned by the root.
    EtermClassManager* const m_manager;

private:
    void mainLoopThreadedMode();
    void mainLoopSingleMode();

    int m_mode;
    int m_threads;
    int m_in;
    int m_out;
    std::function<void()> m_inputEnded;
    CCriticalSection m_replyLock;
};
