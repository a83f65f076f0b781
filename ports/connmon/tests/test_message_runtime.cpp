// Executable messages, typed handlers, NewObject and the plain message queues.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ports/connmon/runtime/ExecMessages.h"
#include "ports/connmon/runtime/MessageQueue.h"
#include "ports/connmon/runtime/TObject.h"

namespace {

// Appends its text to a log the test owns, so the log must outlive every queued Note.
struct Note : IBaseExec {
    Note(std::vector<std::string>& log, std::string text) : log(log), text(std::move(text)) {}
    void Execute() override { log.push_back(text); }
    std::vector<std::string>& log;
    std::string text;
};

// Gives a Note in the shared_ptr<IBaseExec> form that Send and CIOPortExec take.
boost::shared_ptr<IBaseExec> note(std::vector<std::string>& log, const std::string& text)
{
    return boost::shared_ptr<IBaseExec>(new Note(log, text));
}

// Sends another message to its queue while it runs.
struct Chain : IBaseExec {
    Chain(CMessageQueueBase& queue, std::vector<std::string>& log) : queue(queue), log(log) {}
    void Execute() override
    {
        log.push_back("chain");
        // Sent while ProcessMessage is running; the test expects it to run in the same call, after
        // everything already queued.
        queue.Send(note(log, "sent while running"));
    }
    CMessageQueueBase& queue;
    std::vector<std::string>& log;
};

TEST(MessageQueue, RunsInOrderIncludingWhatArrivesMeanwhile)
{
    CMessageQueueBase queue(5);
    std::vector<std::string> log;
    queue.ProcessMessage();  // empty: returns at once
    queue.Send(note(log, "first"));
    queue.Send(boost::shared_ptr<IBaseExec>(new Chain(queue, log)));
    queue.Send(note(log, "last"));
    platform::Waitable* event = queue.GetEventSendMessageHandle();
    // Sending signalled the queue's event, so a zero-timeout wait on it returns index 0.
    EXPECT_EQ(platform::waitAny(&event, 1, 0), 0);
    queue.ProcessMessage();
    // Messages run in send order. The one sent during processing runs after "last", still within
    // this one ProcessMessage call.
    EXPECT_EQ(log, (std::vector<std::string>{"first", "chain", "last", "sent while running"}));
    EXPECT_EQ(queue.size(), 0u);
}

TEST(MessageQueue, AStoppedQueueDropsWhatItIsSent)
{
    CMessageQueueBase queue(1);
    std::vector<std::string> log;
    queue.Send(note(log, "dropped by the stop"));
    // Stop discards the message already queued, and the send after it is dropped too, so
    // ProcessMessage finds nothing to run.
    queue.Stop();
    queue.Send(note(log, "dropped after it"));
    queue.ProcessMessage();
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(queue.size(), 0u);
}

// Starts at 99, so reading 0 afterwards proves the hook was called.
uint64_t g_notified = 99;
void notified(uint64_t value) { g_notified = value; }

TEST(MessageQueue, TheHookReplacesTheEvent)
{
    CMessageQueueBase queue(2);
    std::vector<std::string> log;
    // m_pNtfyMsg is static and shared by every queue. It is cleared right after the send so that
    // other queues signal their event again.
    CMessageQueueBase::m_pNtfyMsg = &notified;
    queue.Send(note(log, "x"));
    CMessageQueueBase::m_pNtfyMsg = nullptr;
    EXPECT_EQ(g_notified, 0u);
    platform::Waitable* event = queue.GetEventSendMessageHandle();
    // With the hook set, Send left the event unsignalled.
    EXPECT_EQ(platform::waitAny(&event, 1, 0), platform::kWaitTimeout);
}

TEST(MessageQueueManager, QueuesAreMadeForGrowingIdsOnly)
{
    CMessageQueueManager manager;
    CMessageQueueBase* three = manager.GetMessageQueueById(3);
    ASSERT_NE(three, nullptr);
    EXPECT_EQ(three->id(), 3u);
    // Id 1 is below the highest id already made, so it gets no queue.
    EXPECT_EQ(manager.GetMessageQueueById(1), nullptr);
    // Asking again for an existing id returns the same queue.
    EXPECT_EQ(manager.GetMessageQueueById(3), three);
    CMessageQueueBase* five = manager.CreateQueueById(5);
    ASSERT_NE(five, nullptr);
    EXPECT_EQ(manager.GetMessageQueueById(3), three);  // survives the growth
    manager.StopMessageProcess();
    EXPECT_EQ(manager.GetMessageQueueById(0)->id(), 0u);
}

// Handles int messages only. The test expects NewObject to call its OnCreate.
struct Receiver : TObject<Receiver>, THandler<int> {
    void OnCreate() override { created = true; }
    void OnMessage(int message) override { received.push_back(message); }
    bool created = false;
    std::vector<int> received;
};

// Records what TakeBack receives, so the test can see whether ReleaseEx gave the object back to
// its holder.
struct Holder : IHolder {
    void TakeBack(IObject* object) override { taken = object; }
    IObject* taken = nullptr;
};

TEST(Objects, NewObjectKnowsItselfAndStoredMessagesFindTheirHandler)
{
    boost::shared_ptr<Receiver> receiver = NewObject<Receiver>();
    EXPECT_TRUE(receiver->created);
    EXPECT_EQ(receiver->get_shared(), receiver);
    receiver->SetGuid(42);
    // The stored message keeps the value, its target and the target's guid, and objectId reports
    // that guid.
    CStoredExec<Receiver, int> message(7, receiver, receiver->GetGuid());
    message.Execute();
    EXPECT_EQ(receiver->received, std::vector<int>{7});
    EXPECT_EQ(message.objectId(), 42u);
    // No handler of that message type, or no target: nothing happens.
    CStoredExec<Receiver, std::string>("x", receiver, 0).Execute();
    CStoredExec<Receiver, int>(8, boost::shared_ptr<Receiver>(), 0).Execute();
    EXPECT_EQ(receiver->received.size(), 1u);

    Holder holder;
    receiver->SetHolder(&holder);
    // ReleaseEx gives the object back to its holder only once it is marked in use.
    receiver->ReleaseEx();
    EXPECT_EQ(holder.taken, nullptr);  // not in use
    receiver->SetInUse(true);
    receiver->ReleaseEx();
    EXPECT_EQ(holder.taken, receiver.get());
}

TEST(Objects, WrappedMessagesAreCounted)
{
    // uqMessageQueueSize is a static count shared by every CIOPortExec, so the test compares
    // against its value on entry rather than against zero.
    uint64_t before = CIOPortExec::uqMessageQueueSize;
    std::vector<std::string> log;
    {
        CIOPortExec wrapped(note(log, "inner"));
        EXPECT_EQ(CIOPortExec::uqMessageQueueSize, before + 1);
        wrapped.Execute();
    }
    // Destroying the wrapper brings the count back down.
    EXPECT_EQ(CIOPortExec::uqMessageQueueSize, before);
    EXPECT_EQ(log, std::vector<std::string>{"inner"});
}

}  // namespace
