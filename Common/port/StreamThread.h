// The task that handles one request from its bytes to its reply: reads the envelope
// {{Pid, Ref}, Call}, dispatches Call by its command name and answers {{Pid, Ref}, Body}.
//
// Every failure of a request whose caller could be read ends in an error reply; a request
// without a readable caller cannot be answered and is dropped with one error log line.
// The task does not delete itself: whoever runs it owns it (a pool worker or a driver job).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "Common/codec/ipcparams.h"
#include "Common/threads/Task.h"

class EtermClassManager;

// Where a request task's reply goes: the port program's output stream, or the driver job that
// sends it from the port's own thread.
class IReplySink {
public:
    // `frame` holds the version byte 131 followed by the encoded {{Pid, Ref}, Body}, and when
    // Body ends in a term written in pieces, its tail (CIPCParams::tail); the sink may take the
    // buffer.
    virtual void reply(CIPCParams& frame) = 0;

protected:
    ~IReplySink() = default;
};

class StreamThread : public core::thread::ITask {
public:
    // The single-thread loop words its log lines a little differently from the pool's tasks.
    enum Flavour { Pooled, Single };
    typedef std::pair<pidext_t, reference_t> Caller;

    StreamThread(EtermClassManager* manager, IReplySink* sink, Flavour flavour = Pooled);

    void runTask() override;

    // A driver's request (its version byte included) run on the calling thread; `reply`
    // receives the reply frame, or stays empty when there is none. The runtime lets only the
    // port's own thread send, so the frame goes back to the job that asked.
    static void runDriverRequest(EtermClassManager* manager, std::vector<unsigned char>&& request,
                                 std::vector<unsigned char>& reply);
    // Only logged: a request is never stopped half-way.
    void interrupt() override;

    // The request term's bytes, without the version byte.
    std::vector<unsigned char> m_request;

private:
    bool readCaller(CIPCParams& in, Caller& caller);
    // False when Call is a container that does not read.
    bool readCall(CIPCParams& in, CIPCParams& call);
    // False when an asynchronous executor took the request and answers by itself.
    bool dispatch(const std::string& name, Caller& caller, CIPCParams& call, CIPCParams& body);
    void answerNotFound(const std::string& name, CIPCParams& body);
    void send(const Caller& caller, const CIPCParams& body);

    EtermClassManager* m_manager;
    IReplySink* m_sink;
    Flavour m_flavour;
};
