/*
 * Carries one request from its bytes to the reply sink. runTask (pool or single loop) and
 * runDriverRequest both reach handle, which inflates a compressed term and passes it to
 * handleTerm. handleTerm reads the caller, writes the version byte and an outer tuple holding the
 * caller, and lets answer open the body tuple and dispatch by command name. Failures after the
 * caller is known rewind the frame to a mark taken at the start of the body and write an error
 * body in its place. The finished frame goes to the sink's reply, or nowhere when an asynchronous
 * executor took the request.
 */
#include "Common/port/StreamThread.h"

#include <exception>

#include <boost/format.hpp>

#include "Common/ErlUtils.h"
#include "Common/codec/ipccompressed.h"
#include "Common/log/Logger.h"
#include "Common/memory/ByteBuffers.h"
#include "Common/port/erl_comm.h"

namespace {

// The first two texts go with the atom badarg, the last with stlerror.
const char* const kCutShort = "Bad arg(s) - the term ends early";
const char* const kMalformed = "Bad arg(s) - malformed or too deeply nested term";
const char* const kUnknownFailure = "unknown exception";
// A reference names at most five words; the runtime refuses a reply that echoes more or none.
const size_t kMaxReferenceIds = 5;

using Utils::logger;

// What the body held so far is dropped and an error body takes its place.
void replaceWithError(CIPCParams& frame, const CIPCParams::Mark& bodyStart,
                      const std::string& reason, const std::string& text)
{
    // Rewinding drops whatever a command had already written, so the error body replaces its
    // partial output instead of following it.
    frame.rewind(bodyStart);
    makeReply(frame, "error", reason, text);
}

bool isContainer(unsigned char tag)
{
    // A Call that failed to enter but has one of these tags is broken; any other tag is a plain
    // value that names no command.
    return tag == E_IPC_SMALL_TUPLE_EXT || tag == E_IPC_LARGE_TUPLE_EXT || tag == E_IPC_ARRAY;
}

}  // namespace

void FrameCollector::reply(CIPCParams& frame)
{
    // Swapping takes the frame's buffer without copying it; the vector's old contents go to the
    // frame (nativeThreadDriverMode clears it first).
    m_reply.swap(frame.adv.data);
    if (frame.tail()) {
        // A driver sends its reply as one buffer from the port's own thread.
        m_reply.reserve(m_reply.size() + frame.tail()->size());
        // Returning true accepts every piece, so the whole tail is appended behind the frame bytes
        // in order.
        frame.tail()->write([this](const unsigned char* bytes, size_t n) {
            m_reply.insert(m_reply.end(), bytes, bytes + n);
            return true;
        });
    }
}

StreamThread::StreamThread(EtermClassManager* manager, IReplySink* sink, Flavour flavour)
    : m_manager(manager), m_sink(sink), m_flavour(flavour)
{
}

void StreamThread::runDriverRequest(EtermClassManager* manager, const unsigned char* request,
                                    size_t length, IReplySink& sink)
{
    // An empty output carries no version byte and no caller that could be answered.
    if (length == 0)
        return;
    // The bytes are read in place from the caller's buffer, so the task's m_request stays unused.
    StreamThread task(manager, &sink);
    task.handle(request + 1, length - 1);  // the version byte is skipped unread
}

void StreamThread::interrupt() { logger().debugExt("Trying interrupt StreamThread"); }

void StreamThread::runTask()
{
    handle(m_request.data(), m_request.size());
    // clear leaves the moved-from vector surely empty, so a second runTask would handle an empty
    // term.
    Utils::ByteBuffers::give(std::move(m_request));
    m_request.clear();
}

void StreamThread::handle(const unsigned char* term, size_t length)
{
    // An empty term also goes to handleTerm, where no caller can be read and it is dropped with a
    // log line.
    if (length == 0 || term[0] != ipc_compressed::kTag) {
        handleTerm(term, length);
        return;
    }
    std::vector<unsigned char> inflated;
    ipc_compressed::Inflated result = ipc_compressed::Inflated::malformed;
    try {
        // Any failure here drops the request unanswered: no caller can be read from compressed
        // bytes.
        result = ipc_compressed::inflateTerm(term, length, kMaxRequestBytes, inflated);
    } catch (const std::bad_alloc&) {
        logger().errorExt("request of %zu bytes dropped: no memory to inflate it", length);
        return;
    }
    if (result == ipc_compressed::Inflated::too_large) {
        logger().errorExt("request of %zu bytes dropped: it inflates to more than %zu bytes",
                          length, static_cast<size_t>(kMaxRequestBytes));
        return;
    }
    if (result == ipc_compressed::Inflated::malformed) {
        logger().errorExt("request of %zu bytes dropped: its compressed term does not inflate",
                          length);
        return;
    }
    handleTerm(inflated.data(), inflated.size());
    Utils::ByteBuffers::give(std::move(inflated));
}

void StreamThread::handleTerm(const unsigned char* term, size_t length)
{
    CIPCParams in;
    in.view(term, length);
    Caller caller;
    bool haveCaller = false;
    try {
        // Reading may throw on a term that ends early; catching it turns a truncated envelope into
        // one log line.
        haveCaller = readCaller(in, caller);
    } catch (...) {
        logger().errorExt("request of %zu bytes dropped: it ends inside a term", length);
        return;
    }
    if (!haveCaller) {
        logger().errorExt("request of %zu bytes dropped: no {Pid, Ref} to answer", length);
        return;
    }
    try {
        CIPCParams frame;
        // prepare must come before the first write so that an attached buffer receives every byte.
        m_sink->prepare(frame);
        frame.write<unsigned char>(erl_comm::kVersionByte);
        // The outer tuple closes only after answer returns true; when it returns false the frame
        // is dropped unsent.
        CIPCParams::Nested outer = frame.open(E_IPC_SMALL_TUPLE_EXT);
        addparam(frame, caller);
        if (!answer(in, caller, frame))
            return;
        frame.close(outer);
        m_sink->reply(frame);
    } catch (const std::exception& e) {
        logger().errorExt("request of %zu bytes: reply lost: %s", length, e.what());
    } catch (...) {
        logger().errorExt("request of %zu bytes: reply lost", length);
    }
}

// The caller is read before the rest is looked at, so that a request that is cut short or
// malformed further on can still be answered.
bool StreamThread::readCaller(CIPCParams& in, Caller& caller)
{
    uint32_t arity = 0;
    // The envelope needs at least two elements, the first being {Pid, Ref}; a reference with 3 ids
    // passes, 0 or 6 fail.
    if (!in.enterContainer(arity) || arity < 2 || !getparam(in, caller))
        return false;
    const size_t ids = caller.second.id.size();
    return ids >= 1 && ids <= kMaxReferenceIds;
}

bool StreamThread::answer(CIPCParams& in, Caller& caller, CIPCParams& frame)
{
    CIPCParams::Nested body = frame.open(E_IPC_SMALL_TUPLE_EXT);
    // The mark lies inside the open body tuple, so a rewind keeps the tuple and only its contents
    // are replaced.
    const CIPCParams::Mark bodyStart = frame.mark();
    bool answered = true;
    try {
        // Call is read where it stands: the cursor is narrowed to its elements.
        CIPCParams::Inside call(in);
        if (call.entered()) {
            std::string name;
            getparam(in, name);
            answered = dispatch(name, caller, in, frame);
        } else if (isContainer(static_cast<unsigned char>(in.gettype()))) {
            // A container that does not read is malformed or nested too deeply.
            makeReply(frame, "error", "badarg", kMalformed);
        } else {
            // A Call that is no container at all names no command ("" is not found).
            answered = dispatch("", caller, in, frame);
        }
    } catch (const Utils::Serializer::exception&) {
        // Reading the command name can end early; the partial body becomes a badarg error.
        replaceWithError(frame, bodyStart, "badarg", kCutShort);
    } catch (...) {
        replaceWithError(frame, bodyStart, "stlerror", kUnknownFailure);
    }
    if (answered)
        frame.close(body);
    return answered;
}

bool StreamThread::dispatch(const std::string& name, Caller& caller, CIPCParams& call,
                            CIPCParams& frame)
{
    // Single mode logs the name before dispatching, and later logs errors without it.
    const bool single = m_flavour == Single;
    const CIPCParams::Mark bodyStart = frame.mark();
    try {
        if (single)
            logger().debugExt("cmd: %s", name.c_str());
        // A synchronous command writes its result into frame; the second call offers the request
        // to an asynchronous executor that answers by itself, and a name neither takes gets
        // notfound.
        if (m_manager->process(name, frame, call))
            return true;
        if (m_manager->process(name, caller, call))
            return false;
        answerNotFound(name, frame);
    } catch (const PortException& e) {
        if (single)
            logger().debugExt("cmd error: %s ", e.what());
        else
            logger().debugExt("cmd error: %s %s ", name.c_str(), e.what());
        // The exception's own atom and message become the error body.
        replaceWithError(frame, bodyStart, e.atom(), e.msg());
    } catch (const std::exception& e) {
        if (single)
            logger().debugExt("cmd stl error: ");
        else
            logger().debugExt("cmd stl error: %s %s", name.c_str(), e.what());
        replaceWithError(frame, bodyStart, "stlerror", e.what());
    } catch (const Utils::Serializer::exception&) {
        // An argument that ends inside its term.
        replaceWithError(frame, bodyStart, "badarg", kCutShort);
    } catch (...) {
        logger().errorExt("cmd %s failed with an exception of unknown type", name.c_str());
        replaceWithError(frame, bodyStart, "stlerror", kUnknownFailure);
    }
    // Every path that reaches here has written a body, ending in an error or notfound, for this
    // task to send.
    return true;
}

void StreamThread::answerNotFound(const std::string& name, CIPCParams& body)
{
    // The two flavours differ only in the capital letter of the message.
    const char* format =
        m_flavour == Single ? "cmd: %s - unregistered function" : "cmd: %s - Unregistered function";
    std::string text = (boost::format(format) % name).str();
    logger().errorExt("%s", text.c_str());
    makeReply(body, "error", "notfound", text);
}
