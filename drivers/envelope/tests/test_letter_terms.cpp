// Letter summaries travel as lists of keyed pairs; the readers take the pairs in any order.
#include "drivers/envelope/LetterTerms.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

MailLetterInfo sampleLetter()
{
    MailLetterInfo l;
    l.uid = 7;
    l.folder_uid = 3000000000u;
    l.subject = "Hello";
    l.date.set("2020-01-02T03:04:05Z", IDT::FromText);
    l.size = 1234;
    l.from = "\"A\" <a@example.com>";
    l.to = "<b@example.com>";
    l.priority = "high";
    l.body_parts.push_back({"hi", "plain"});
    MailAttachmentInfo a;
    a.filename = "x.pdf";
    a.content_type = "application/pdf";
    a.content_type_media_params = {{"name", "x.pdf"}};
    a.size = 99;
    l.attachments.push_back(a);
    l.thread_parent_letter = 5;
    return l;
}

// Writes the letter and rewinds the read position, so that a following getparam starts at the
// first byte that was written.
CIPCParams written(const MailLetterInfo& letter)
{
    CIPCParams out;
    addparam(out, letter);
    out.reset_pos();
    return out;
}

// The pairs of a written letter, each as its own bytes, so that a test can reorder or drop some.
std::vector<std::vector<unsigned char>> pairsOf(CIPCParams letter)
{
    // The outer list is read into its own params. The loop below runs while the next item's type
    // is nonzero. It slices each pair's raw bytes between the positions before and after one
    // getparam, so a test can reorder or drop pairs and reassemble them.
    CIPCParams pairs;
    EXPECT_TRUE(getparam(letter, pairs));
    std::vector<std::vector<unsigned char>> out;
    while (pairs.gettype() != 0) {
        const Utils::Serializer::Pos before = pairs.position();
        CIPCParams one;
        EXPECT_TRUE(getparam(pairs, one));
        out.push_back(
            std::vector<unsigned char>(pairs.bytes() + before, pairs.bytes() + pairs.position()));
    }
    return out;
}

CIPCParams listOf(const std::vector<std::vector<unsigned char>>& pairs)
{
    // The list head is built by hand: the E_IPC_ARRAY tag, then a four-byte count with only the
    // last byte set, so at most 255 pairs fit. The pair bytes follow, and an E_IPC_NIL tail closes
    // the list.
    std::vector<unsigned char> list = {E_IPC_ARRAY, 0, 0, 0,
                                       static_cast<unsigned char>(pairs.size())};
    for (const auto& pair : pairs)
        list.insert(list.end(), pair.begin(), pair.end());
    list.push_back(E_IPC_NIL);
    CIPCParams out;
    out.add_buffer(list.data(), list.size());
    out.reset_pos();
    return out;
}

// a is the record that was written and b the one read back. Body parts are compared by their text
// only, and the attachment by its media parameters and size. received_date was never set, so it
// must read back as not ok.
void expectSameLetter(const MailLetterInfo& a, const MailLetterInfo& b)
{
    EXPECT_EQ(a.uid, b.uid);
    EXPECT_EQ(a.folder_uid, b.folder_uid);
    EXPECT_EQ(a.subject, b.subject);
    EXPECT_EQ(a.date.m_time, b.date.m_time);
    EXPECT_FALSE(b.received_date.ok());
    EXPECT_EQ(a.from, b.from);
    EXPECT_EQ(a.to, b.to);
    EXPECT_EQ(a.priority, b.priority);
    ASSERT_EQ(b.body_parts.size(), 1u);
    EXPECT_EQ(b.body_parts.front().body, "hi");
    ASSERT_EQ(b.attachments.size(), 1u);
    EXPECT_EQ(b.attachments.front().content_type_media_params,
              a.attachments.front().content_type_media_params);
    EXPECT_EQ(b.attachments.front().size, 99u);
    EXPECT_EQ(a.thread_parent_letter, b.thread_parent_letter);
}

TEST(LetterTerms, LetterIsAListOfEighteenPairsAndReadsBack)
{
    CIPCParams out = written(sampleLetter());
    EXPECT_EQ(out.gettype(), E_IPC_ARRAY);
    // One pair is written for each field of the record; if the writer gains or loses a field, this
    // count changes.
    EXPECT_EQ(pairsOf(out).size(), 18u);
    MailLetterInfo back;
    ASSERT_TRUE(getparam(out, back));
    expectSameLetter(sampleLetter(), back);
}

TEST(LetterTerms, PairsInAnotherOrderGiveTheSameRecord)
{
    auto pairs = pairsOf(written(sampleLetter()));
    // Reversing the pairs proves that the reader matches them by key and not by position.
    std::vector<std::vector<unsigned char>> reversed(pairs.rbegin(), pairs.rend());
    CIPCParams in = listOf(reversed);
    MailLetterInfo back;
    ASSERT_TRUE(getparam(in, back));
    expectSameLetter(sampleLetter(), back);
}

TEST(LetterTerms, MissingKeyGivesFalseWithTheOtherFieldsFilled)
{
    auto pairs = pairsOf(written(sampleLetter()));
    // Index 14 depends on the writer's order of pairs; if that order changes, this index must
    // follow it.
    pairs.erase(pairs.begin() + 14);  // "priority"
    CIPCParams in = listOf(pairs);
    MailLetterInfo back;
    // The reader reports failure for the missing key but still fills every other field, both
    // before and after the gap; priority keeps its empty default.
    EXPECT_FALSE(getparam(in, back));
    EXPECT_EQ(back.subject, "Hello");
    EXPECT_EQ(back.thread_parent_letter, 5u);
    EXPECT_TRUE(back.priority.empty());
}

TEST(LetterTerms, EmptyListsReadBackFromTheCodecsEmptyForm)
{
    MailLetterInfo empty;
    CIPCParams out = written(empty);
    MailLetterInfo back;
    // The stale entry is cleared before reading, so any part that appears afterwards could only
    // come from the empty letter's written form.
    back.body_parts.push_back({"stale", "plain"});
    back.body_parts.clear();
    ASSERT_TRUE(getparam(out, back));
    EXPECT_TRUE(back.body_parts.empty());
    EXPECT_TRUE(back.attachments.empty());
}

TEST(LetterTerms, PartRecordsHaveTheirArities)
{
    CIPCParams part;
    addparam(part, MailBodyPartInfo{"t", "html"});
    part.reset_pos();
    CIPCParams fields;
    ASSERT_TRUE(getparam(part, fields));
    // A body part is written as a two-item tuple.
    EXPECT_EQ(fields.itemCount(), 2u);

    CIPCParams attachment;
    addparam(attachment, MailAttachmentInfo());
    attachment.reset_pos();
    // An attachment is written as a small tuple of nine items. Even a default-constructed
    // attachment must read back successfully.
    EXPECT_EQ(attachment.gettype(), E_IPC_SMALL_TUPLE_EXT);
    ASSERT_TRUE(getparam(attachment, fields));
    EXPECT_EQ(fields.itemCount(), 9u);
    attachment.reset_pos();
    MailAttachmentInfo back;
    EXPECT_TRUE(getparam(attachment, back));
}

TEST(LetterTerms, NoRecordIsReadFromAnAtom)
{
    CIPCParams in;
    in.add(atom_string("letter"));
    in.reset_pos();
    MailLetterInfo back;
    EXPECT_FALSE(getparam(in, back));
    // After the refusal the atom is still the next item, so nothing was consumed.
    EXPECT_EQ(in.gettype(), E_IPC_SMALL_ATOM_EXT);
}

}  // namespace
