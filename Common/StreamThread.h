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

#include "Common/Task.h"
#include "Common/ipcparams.h"

class CEtermMain;
class EtermClassManager;

class StreamThread : public core::thread::ITask {
public:
    // The single-thread loop words its log lines a little differently from the pool's tasks.
    enum Flavour { Pooled, Single };
    typedef std::pair<pidext_t, reference_t> Caller;

    StreamThread(EtermClassManager* manager, CEtermMain* main, Flavour flavour = Pooled);

    void runTask() override;
    // Only logged: a request is never stopped half-way.
    void interrupt() override;

    // Driver mode: the reply frame (the byte 131 and the term) is left here instead of being
    // sent, so that the port's own thread can send it.
    void collectReplyInto(std::vector<unsigned char>* reply) { m_collected = reply; }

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
    CEtermMain* m_main;
    Flavour m_flavour;
    std::vector<unsigned char>* m_collected;
};
