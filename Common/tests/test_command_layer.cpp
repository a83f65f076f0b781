// Call term -> exact reply body, through a fake command object with one method per kind.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <boost/enable_shared_from_this.hpp>

#include "Common/ErlUtils.h"
#include "Common/tests/codec_test_util.h"

using namespace term;

namespace {

// Counts the FakeCommands objects alive: the constructor adds one and the destructor takes one
// away. DispatcherReleasesCommandObjectsWhenItGoes reads it to see that an object outlives its
// handle while the manager lives, and dies with the manager.
int g_liveFakes = 0;

// Each method stands for one kind of signature the builder must wrap. enable_shared_from_this is
// needed because createBuilder hands shared_from_this() to the Builder. So the object must already
// be owned by a boost::shared_ptr when createBuilder runs, or that call throws bad_weak_ptr.
class FakeCommands : public IEtermClass, public boost::enable_shared_from_this<FakeCommands> {
public:
    FakeCommands() { ++g_liveFakes; }
    ~FakeCommands() override { --g_liveFakes; }

    boost::shared_ptr<IBuilder> createBuilder() override
    {
        // The builder holds a shared pointer to this object, and the object holds the builder in
        // m_builder. Each keeps the other alive after the handle is deleted, and
        // MethodsRunOnTheRegisteredObject relies on that.
        m_builder.reset(new Builder<FakeCommands>(shared_from_this()));
        m_builder->build(&FakeCommands::answer, "answer");
        m_builder->build(&FakeCommands::touch, "touch");
        m_builder->build(&FakeCommands::echo, "echo");
        m_builder->build(&FakeCommands::remember, "remember");
        m_builder->build(&FakeCommands::join, "join");
        m_builder->build(&FakeCommands::three, "three");
        m_builder->build(&FakeCommands::five, "five");
        m_builder->build(&FakeCommands::bytes, "bytes");
        m_builder->build(&FakeCommands::count, "count");
        m_builder->build(&FakeCommands::fail, "fail");
        m_builder->build(&FakeCommands::failBare, "fail_bare");
        m_builder->build(&FakeCommands::stl, "stl");
        m_builder->build(&FakeCommands::nothing, "nothing");
        m_builder->build(&FakeCommands::size, "size");
        // "replaced" is registered twice, first to touch and then to answer. The case table
        // expects {ok,42}, so the later registration replaces the earlier one.
        m_builder->build(&FakeCommands::touch, "replaced");
        m_builder->build(&FakeCommands::answer, "replaced");
        return m_builder;
    }

    int answer() { return 42; }
    void touch() { ++m_touched; }
    std::string echo(const std::string& s) { return s; }
    void remember(int v) { m_remembered = v; }
    binary_buffer join(const binary_buffer& a, const std::string& b)
    {
        binary_buffer out = a;
        out.byteArray().insert(out.byteArray().end(), b.begin(), b.end());
        return out;
    }
    std::string three(const std::string& a, const std::string& b, const std::string& c)
    {
        return a + b + c;
    }
    int five(bool flag, const binary_buffer& data, const std::string& a, const std::string& b,
             const std::string& c)
    {
        // The result is the flag's 1000 plus all four lengths. With true, "x", "a", "b" and "c" it
        // gives 1000+1+1+1+1 = 1004.
        return (flag ? 1000 : 0) + static_cast<int>(data.size() + a.size() + b.size() + c.size());
    }
    // The argument is taken by value from a binary. The result comes back as a list of small
    // integers: tag 108 with count 2, two 97 small-integer terms, then nil 106.
    std::vector<char> bytes(std::vector<char> v) { return v; }
    int count(const std::map<std::string, std::string>& m) { return static_cast<int>(m.size()); }
    // Its atom and message become the second and third elements of the error reply.
    void fail() { throw PortException("custom", "went wrong"); }
    // With only an atom given, the reply carries an empty string as its text.
    void failBare() { throw PortException("bare"); }
    // at(3) on an empty string throws std::out_of_range. dispatch turns it into an stlerror reply
    // whose text comes from what().
    int stl() { return static_cast<int>(std::string().at(3)); }
    // An empty Optional writes no term, so the reply is the bare {ok}.
    Optional<int> nothing() { return Optional<int>(); }
    // A const method is accepted too. Its size_t result is encoded as a small big integer: tag
    // 110, eight digit bytes, sign 0, then 7 little-endian.
    size_t size() const { return 7; }

    int m_touched = 0;
    int m_remembered = 0;

private:
    boost::shared_ptr<Builder<FakeCommands>> m_builder;
};

// What the request task does with a call: name, dispatch, error bodies.
Bytes dispatch(EtermClassManager& manager, const Bytes& call)
{
    // The first term of the request is the call itself, as a tuple or a list, and callBuffer is
    // narrowed to it. Its first element is the command name, which may be an atom, a string or a
    // binary. The rest are the arguments the manager reads.
    CIPCParams in = reading(call), callBuffer, body;
    EXPECT_TRUE(getparam(in, callBuffer));
    std::string name;
    getparam(callBuffer, name);
    try {
        // process returns false only for a name with no registration. Lookup is exact, so case and
        // trailing blanks count.
        if (!manager.process(name, body, callBuffer))
            makeReply(body, "error", "notfound", "cmd: " + name + " - Unregistered function");
    } catch (const PortException& e) {
        // A PortException gives its own atom and message. Any other std::exception becomes
        // stlerror with what() as its text.
        makeReply(body, "error", e.atom(), e.msg());
    } catch (const std::exception& e) {
        makeReply(body, "error", "stlerror", e.what());
    }
    CIPCParams reply;
    // The items makeReply put in body become one tuple. For example, atom ok and 42 become
    // {ok,42}.
    reply.add(body, E_IPC_SMALL_TUPLE_EXT);
    return bytesOf(reply);
}

// These helpers build the expected bodies. badParameter nests its text inside badarg, giving "Bad
// arg(s) - Bad parameter: p1(<type>)".
Bytes ok() { return tuple({atom("ok")}); }
Bytes ok(const Bytes& result) { return tuple({atom("ok"), result}); }
Bytes badarg(const std::string& text)
{
    return tuple({atom("error"), atom("badarg"), str("Bad arg(s) - " + text)});
}
Bytes badParameter(const std::string& name, const std::string& type)
{
    return badarg("Bad parameter: " + name + "(" + type + ")");
}

// These are the typeid names of pointers to std::string and to std::map<std::string, std::string>,
// as the error text carries them. They are mangled in the Itanium C++ ABI with its C++11 string,
// so they hold only there.
const std::string kString = "PNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE";
const std::string kMap = "PSt3mapINSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEES5_"
                         "St4lessIS5_ESaISt4pairIKS5_S5_EEE";

}  // namespace

TEST(CommandLayer, CallTermToExactReplyBody)
{
    EtermClassManager manager;
    // The handle is deleted only after the last call, though the registered object stays reachable
    // through the manager.
    IEterm* handle = createEtermClassPtr<FakeCommands>(&manager);
    struct Case {
        const char* name;
        Bytes call;
        Bytes body;
    };
    // Calls with two or more arguments take them in a tuple or list after the name. A bare term
    // there gives badarg("tuple"). A missing or mistyped argument names its position and pointer
    // type, and extra terms are ignored.
    const Case cases[] = {
        {"no argument, result", tuple({atom("answer")}), ok(i4(42))},
        {"call as a list", list({atom("answer")}), ok(i4(42))},
        {"name as a string", tuple({str("answer")}), ok(i4(42))},
        {"name as a binary", tuple({bin("answer")}), ok(i4(42))},
        {"arguments of a no-argument command are not looked at", tuple({atom("answer"), i4(1)}),
         ok(i4(42))},
        {"void", tuple({atom("touch")}), ok()},
        {"one argument", tuple({atom("echo"), str("hi")}), ok(str("hi"))},
        {"one argument from an atom", tuple({atom("echo"), atom("hi")}), ok(str("hi"))},
        {"one argument missing", tuple({atom("echo")}), badParameter("p1", kString)},
        {"one argument of the wrong kind", tuple({atom("echo"), i4(5)}),
         badParameter("p1", kString)},
        {"terms after p1 are ignored", tuple({atom("echo"), str("a"), str("b")}), ok(str("a"))},
        {"void with one argument", tuple({atom("remember"), i4(5)}), ok()},
        {"int argument of the wrong kind", tuple({atom("remember"), str("x")}),
         badParameter("p1", "Pi")},
        {"two arguments", tuple({atom("join"), tuple({bin("ab"), str("cd")})}), ok(bin("abcd"))},
        {"two arguments as a list", tuple({atom("join"), list({bin("ab"), str("cd")})}),
         ok(bin("abcd"))},
        {"two arguments need a tuple", tuple({atom("join"), bin("ab")}), badarg("tuple")},
        {"second argument missing", tuple({atom("join"), tuple({bin("ab")})}),
         badParameter("p2", kString)},
        {"first argument of the wrong kind", tuple({atom("join"), tuple({str("ab"), str("cd")})}),
         badParameter("p1", "P13binary_buffer")},
        {"extra arguments are ignored",
         tuple({atom("join"), tuple({bin("a"), str("b"), atom("extra")})}), ok(bin("ab"))},
        {"three arguments", tuple({atom("three"), tuple({str("a"), str("b"), str("c")})}),
         ok(str("abc"))},
        {"five arguments",
         tuple({atom("five"), tuple({atom("true"), bin("x"), str("a"), str("b"), str("c")})}),
         ok(i4(1004))},
        {"bool argument of the wrong kind",
         tuple({atom("five"), tuple({i4(1), bin("x"), str("a"), str("b"), str("c")})}),
         badParameter("p1", "Pb")},
        {"byte vector", tuple({atom("bytes"), bin("\x01\x02")}),
         ok({108, 0, 0, 0, 2, 97, 1, 97, 2, 106})},
        {"byte vector of the wrong kind", tuple({atom("bytes"), i4(5)}),
         badParameter("p1", "PSt6vectorIcSaIcEE")},
        {"map", tuple({atom("count"), list({tuple({str("a"), str("b")})})}), ok(i4(1))},
        {"map of the wrong kind", tuple({atom("count"), i4(5)}), badParameter("p1", kMap)},
        {"command's own error", tuple({atom("fail")}),
         tuple({atom("error"), atom("custom"), str("went wrong")})},
        {"one-argument PortException", tuple({atom("fail_bare")}),
         tuple({atom("error"), atom("bare"), str("")})},
        {"standard exception", tuple({atom("stl")}), {}},
        {"result that writes no term", tuple({atom("nothing")}), ok()},
        {"const method", tuple({atom("size")}), ok({110, 8, 0, 7, 0, 0, 0, 0, 0, 0, 0})},
        {"second registration of a name wins", tuple({atom("replaced")}), ok(i4(42))},
        {"unknown command", tuple({atom("nope")}),
         tuple({atom("error"), atom("notfound"), str("cmd: nope - Unregistered function")})},
        {"lookup is case-sensitive", tuple({atom("Answer")}),
         tuple({atom("error"), atom("notfound"), str("cmd: Answer - Unregistered function")})},
        {"a trailing blank is part of the name", tuple({str("answer ")}),
         tuple({atom("error"), atom("notfound"), str("cmd: answer  - Unregistered function")})},
    };
    for (const Case& c : cases) {
        // Labels any failure inside this loop with the case's name.
        SCOPED_TRACE(c.name);
        Bytes body = dispatch(manager, c.call);
        // An empty expected body marks the standard-exception case. Its what() text depends on the
        // standard library, so only the first 19 bytes are compared. These are the 3-tuple head (2
        // bytes), small atom error (7 bytes) and small atom stlerror (10 bytes).
        if (c.body.empty()) {
            EXPECT_EQ(Bytes({104, 3, 115, 5, 'e', 'r', 'r', 'o', 'r', 115, 8, 's', 't', 'l', 'e',
                             'r', 'r', 'o', 'r'}),
                      Bytes(body.begin(), body.begin() + 19));
        } else {
            EXPECT_EQ(c.body, body);
        }
    }
    delete handle;
}

TEST(CommandLayer, MethodsRunOnTheRegisteredObject)
{
    EtermClassManager manager;
    IEterm* handle = createEtermClassPtr<FakeCommands>(&manager);
    // Reaches the object behind the handle through Store's m_object, so its fields can be checked
    // after each call.
    FakeCommands& object = *static_cast<Store<FakeCommands>*>(handle)->m_object;
    dispatch(manager, tuple({atom("remember"), i4(9)}));
    dispatch(manager, tuple({atom("touch")}));
    EXPECT_EQ(9, object.m_remembered);
    EXPECT_EQ(1, object.m_touched);
    delete handle;
    // The object and its table keep each other alive after the handle is gone.
    EXPECT_EQ(ok(i4(42)), dispatch(manager, tuple({atom("answer")})));
}

TEST(CommandLayer, DispatcherReleasesCommandObjectsWhenItGoes)
{
    {
        EtermClassManager manager;
        // The handle goes at once, yet the object stays counted as alive while the manager exists.
        delete createEtermClassPtr<FakeCommands>(&manager);
        EXPECT_EQ(1, g_liveFakes);
    }
    EXPECT_EQ(0, g_liveFakes);
}

TEST(CommandLayer, AsynchronousLookupAlwaysFails)
{
    EtermClassManager manager;
    std::pair<pidext_t, reference_t> caller;
    CIPCParams in;
    // The asynchronous overload, which takes the caller's pid and reference, returns false both
    // before any class is registered and after.
    EXPECT_FALSE(manager.process("answer", caller, in));
    IEterm* handle = createEtermClassPtr<FakeCommands>(&manager);
    EXPECT_FALSE(manager.process("answer", caller, in));
    delete handle;
}

TEST(CommandLayer, ReplyBodies)
{
    CIPCParams body;
    // A status alone gives one item. Status plus result gives two, the atom first. Error, reason
    // and text give three.
    makeReply(body, "ok");
    EXPECT_EQ(1u, body.m_item_count);
    CIPCParams result, withResult;
    result.add(5);
    makeReply("ok", withResult, result);
    EXPECT_EQ(2u, withResult.m_item_count);
    EXPECT_EQ(cat({atom("ok"), i4(5)}), bytesOf(withResult));
    CIPCParams error;
    makeReply(error, "error", "notfound", "text");
    EXPECT_EQ(3u, error.m_item_count);
    EXPECT_EQ(cat({atom("error"), atom("notfound"), str("text")}), bytesOf(error));
}
