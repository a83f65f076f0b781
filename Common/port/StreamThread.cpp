#include "Common/port/StreamThread.h"

#include <exception>

#include <boost/format.hpp>

#include "Common/ErlUtils.h"
#include "Common/log/Logger.h"
#include "Common/port/erl_comm.h"

namespace {

const char* const kCutShort = "Bad arg(s) - the term ends early";
const char* const kMalformed = "Bad arg(s) - malformed or too deeply nested term";
const char* const kUnknownFailure = "unknown exception";

Utils::Logger& logger() { return *Utils::Logger::instance(); }

void replaceWithError(CIPCParams& body, const std::string& reason, const std::string& text)
{
    body = CIPCParams();
    makeReply(body, "error", reason, text);
}

}  // namespace

StreamThread::StreamThread(EtermClassManager* manager, IReplySink* sink, Flavour flavour)
    : m_manager(manager), m_sink(sink), m_flavour(flavour)
{
}

namespace {

class ReplyCollector : public IReplySink {
public:
    explicit ReplyCollector(std::vector<unsigned char>& reply) : m_reply(reply) {}
    void reply(CIPCParams& frame) override
    {
        m_reply.swap(frame.adv.data);
        if (frame.tail()) {
            // A driver sends its reply as one buffer from the port's own thread.
            m_reply.reserve(m_reply.size() + frame.tail()->size());
            frame.tail()->write([this](const unsigned char* bytes, size_t n) {
                m_reply.insert(m_reply.end(), bytes, bytes + n);
                return true;
            });
        }
    }

private:
    std::vector<unsigned char>& m_reply;
};

}  // namespace

void StreamThread::runDriverRequest(EtermClassManager* manager,
                                    std::vector<unsigned char>&& request,
                                    std::vector<unsigned char>& reply)
{
    reply.clear();
    if (request.empty())
        return;
    // The version byte goes by moving the term down in place: no new pages for a large request.
    request.erase(request.begin());
    ReplyCollector collector(reply);
    StreamThread task(manager, &collector);
    task.m_request = std::move(request);
    task.runTask();
}

void StreamThread::interrupt() { logger().debugExt("Trying interrupt StreamThread"); }

void StreamThread::runTask()
{
    const size_t requestSize = m_request.size();
    CIPCParams in;
    in.adopt_buffer(std::move(m_request));
    Caller caller;
    bool haveCaller = false;
    CIPCParams body;
    bool answer = true;
    try {
        haveCaller = readCaller(in, caller);
        if (!haveCaller) {
            logger().errorExt("request of %zu bytes dropped: no {Pid, Ref} to answer", requestSize);
            return;
        }
        CIPCParams call;
        if (readCall(in, call)) {
            std::string name;
            getparam(call, name);
            answer = dispatch(name, caller, call, body);
        } else {
            makeReply(body, "error", "badarg", kMalformed);
        }
    } catch (const Utils::Serializer::exception&) {
        if (!haveCaller) {
            logger().errorExt("request of %zu bytes dropped: it ends inside a term", requestSize);
            return;
        }
        replaceWithError(body, "badarg", kCutShort);
    } catch (...) {
        if (!haveCaller) {
            logger().errorExt("request of %zu bytes dropped: it could not be read", requestSize);
            return;
        }
        try {
            replaceWithError(body, "stlerror", kUnknownFailure);
        } catch (...) {
            logger().errorExt("request of %zu bytes dropped: its error reply could not be made",
                              requestSize);
            return;
        }
    }
    if (answer)
        send(caller, body);
}

namespace {

bool isContainer(unsigned char tag)
{
    return tag == E_IPC_SMALL_TUPLE_EXT || tag == E_IPC_LARGE_TUPLE_EXT || tag == E_IPC_ARRAY;
}

}  // namespace

// The caller is read before the rest is looked at, so that a request that is cut short or
// malformed further on can still be answered.
bool StreamThread::readCaller(CIPCParams& in, Caller& caller)
{
    uint32_t arity = 0;
    return in.enterContainer(arity) && arity >= 2 && getparam(in, caller);
}

bool StreamThread::readCall(CIPCParams& in, CIPCParams& call)
{
    if (getparam(in, call))
        return true;
    // A Call that is no container at all names no command ("" is not found); a container
    // that does not read is malformed or nested too deeply.
    return !isContainer(static_cast<unsigned char>(in.gettype()));
}

bool StreamThread::dispatch(const std::string& name, Caller& caller, CIPCParams& call,
                            CIPCParams& body)
{
    const bool single = m_flavour == Single;
    try {
        if (single)
            logger().debugExt("cmd: %s", name.c_str());
        if (m_manager->process(name, body, call))
            return true;
        if (m_manager->process(name, caller, call))
            return false;
        answerNotFound(name, body);
    } catch (const PortException& e) {
        if (single)
            logger().debugExt("cmd error: %s ", e.what());
        else
            logger().debugExt("cmd error: %s %s ", name.c_str(), e.what());
        replaceWithError(body, e.atom(), e.msg());
    } catch (const std::exception& e) {
        if (single)
            logger().debugExt("cmd stl error: ");
        else
            logger().debugExt("cmd stl error: %s %s", name.c_str(), e.what());
        replaceWithError(body, "stlerror", e.what());
    } catch (const Utils::Serializer::exception&) {
        // An argument that ends inside its term.
        replaceWithError(body, "badarg", kCutShort);
    } catch (...) {
        logger().errorExt("cmd %s failed with an exception of unknown type", name.c_str());
        replaceWithError(body, "stlerror", kUnknownFailure);
    }
    return true;
}

void StreamThread::answerNotFound(const std::string& name, CIPCParams& body)
{
    const char* format =
        m_flavour == Single ? "cmd: %s - unregistered function" : "cmd: %s - Unregistered function";
    std::string text = (boost::format(format) % name).str();
    logger().errorExt("%s", text.c_str());
    makeReply(body, "error", "notfound", text);
}

void StreamThread::send(const Caller& caller, const CIPCParams& body)
{
    try {
        // The version byte goes in front of the term, so the finished buffer is the frame and
        // a driver hands it over without a copy.
        CIPCParams out;
        out.write<unsigned char>(erl_comm::kVersionByte);
        addparam(out, std::make_pair(caller, body));
        m_sink->reply(out);
    } catch (const std::exception& e) {
        logger().errorExt("reply lost: %s", e.what());
    } catch (...) {
        logger().errorExt("reply lost");
    }
}
