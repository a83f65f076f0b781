// The task that handles one request from its bytes to its reply: reads the envelope
// {{Pid, Ref}, Call}, dispatches Call by its command name and answers {{Pid, Ref}, Body}.
//
// Every failure of a request whose caller could be read ends in an error reply; a request
// without a readable caller cannot be answered and is dropped with one error log line.
// The request is read where it stands and the reply is written straight into its frame: the
// body of {ok, Result} is encoded in place behind the caller, never copied from a buffer of
// its own. A request made with term_to_binary(T, [compressed]) is inflated first.
// The task does not delete itself: whoever runs it owns it (a pool worker or a driver job).
#pragma once

#include <cstddef>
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
    // Called before anything is written into a frame: the sink may give the frame the memory
    // to be written into (CIPCParams::attach), so that it never needs copying.
    virtual void prepare(CIPCParams& frame) { (void)frame; }
    // `frame` holds the version byte 131 followed by the encoded {{Pid, Ref}, Body}, and when
    // Body ends in a term written in pieces, its tail (CIPCParams::tail); the sink may take the
    // buffer.
    virtual void reply(CIPCParams& frame) = 0;

protected:
    ~IReplySink() = default;
};

// Keeps the reply frame in a vector of the caller's.
class FrameCollector : public IReplySink {
public:
    explicit FrameCollector(std::vector<unsigned char>& reply) : m_reply(reply) {}
    void reply(CIPCParams& frame) override;

private:
    std::vector<unsigned char>& m_reply;
};

class StreamThread : public core::thread::ITask {
public:
    // The single-thread loop words its log lines a little differently from the pool's tasks.
    enum Flavour { Pooled, Single };
    typedef std::pair<pidext_t, reference_t> Caller;

    // The largest request term, inflated or not: what a port program's frame can carry.
    static const size_t kMaxRequestBytes = 0x7FFFFFFE;

    StreamThread(EtermClassManager* manager, IReplySink* sink, Flavour flavour = Pooled);

    void runTask() override;

    // A driver's request (its version byte included) run on the calling thread, its bytes read
    // where they stay (the runtime's binary); the sink gets the reply frame, and nothing reaches
    // it when there is no one to answer. The runtime lets only the port's own thread send, so
    // the frame goes back to the job that asked.
    static void runDriverRequest(EtermClassManager* manager, const unsigned char* request,
                                 size_t length, IReplySink& sink);
    // Only logged: a request is never stopped half-way.
    void interrupt() override;

    // The request term's bytes, without the version byte. Given back to Utils::ByteBuffers
    // once the request has been handled.
    std::vector<unsigned char> m_request;

private:
    // The term's bytes (no version byte), read where they stand.
    void handle(const unsigned char* term, size_t length);
    void handleTerm(const unsigned char* term, size_t length);
    bool readCaller(CIPCParams& in, Caller& caller);
    // Answers the request into the open body of `frame`; false when an asynchronous executor
    // took it and answers by itself.
    bool answer(CIPCParams& in, Caller& caller, CIPCParams& frame);
    // False when an asynchronous executor took the request and answers by itself.
    bool dispatch(const std::string& name, Caller& caller, CIPCParams& call, CIPCParams& body);
    void answerNotFound(const std::string& name, CIPCParams& body);

    EtermClassManager* m_manager;
    IReplySink* m_sink;
    Flavour m_flavour;
};
