// One MIME entity (header, content, child parts) and the whole message. Content is either
// decoded into a buffer at load (load mode 2) or kept as a window onto a mapped file and
// decoded when asked for (any other mode).
#pragma once

#include "Common/codec/FixedBuffer.h"
#include "Common/codec/ipcvalues.h"
#include "Common/files/MappedRegion.h"
#include "mime/entity/MimeDecodeBudget.h"
#include "mime/entity/MimeMemoryManager.h"
#include "mime/entity/MimeMessageInfo.h"
#include "mime/fields/MimeHeader.h"

#include <boost/shared_ptr.hpp>

#include <list>
#include <memory>
#include <string>

class CMimeCodeBase;
class CMimeMessage;

class CMimeBody : public CMimeHeader {
public:
    typedef std::list<CMimeBody*> CBodyList;

    // Where a loaded entity keeps its content: as a window onto the mapped file, decoded when
    // asked for, or decoded into a buffer of its own at load (entities built by hand too).
    enum LoadMode : unsigned { LoadWindow = 1, LoadDecoded = 2 };

    // Limits against hostile input, process-wide. Multipart and message/rfc822 levels beyond
    // the nesting limit stay unparsed leaves; parts beyond the part limit stay in the last part.
    static const int kDefaultMaxNesting = 64;
    static const int kDefaultMaxParts = 10000;
    static void setMaxNesting(int levels);
    static int maxNesting();
    static void setMaxParts(int parts);
    static int maxParts();

    CMimeBody();
    ~CMimeBody() override;
    CMimeBody(const CMimeBody&) = delete;
    CMimeBody& operator=(const CMimeBody&) = delete;

    std::string getCharset() const override;
    void clear() override;
    int getLength() const override;
    int store(char* buffer, int size) const override;
    int load(const char* data, int size) override;
    // Like load(data, size), with the decode budget given: a reader that loads several
    // messages for one request may share one budget among them.
    int load(const char* data, int size, std::shared_ptr<mime::DecodeBudget> budget);
    int store(std::string& out) const override;
    virtual int loadHeader(const char* data, int size);
    // Parses nothing: an entity's content is loaded together with its header.
    virtual int loadBody(const char* data, int size);
    virtual int load(Utils::Files::MappedRegionAbstact& region, unsigned mode);
    virtual int storeEx(char* buffer, unsigned long long size);
    virtual int storeEx(std::string& out);

    CMimeBody* createPart(const char* mediaType, CMimeBody* before = nullptr);
    bool erasePart(CMimeBody* part);
    void deleteAll();
    int getBodyPartList(CBodyList& out) const;
    int getAttachmentList(CBodyList& out) const;
    bool haveAttachments();
    CMimeBody* clone(CMimeBody* target);
    long long buildMsgInfo();

    bool allocateBuffer(int size);
    void freeBuffer();
    MessageInfo* getMsgInfo() { return &m_msgInfo; }
    void setLiteLoad(bool on) { m_bLiteLoad = on; }
    // Keeps the content of message/rfc822 entities without parsing it for part records, for a
    // reader that loads attached messages itself (parsing them here too would repeat that work
    // at every level of a chain of attached messages). Parts loaded later inherit it.
    void setSkipNestedMessages(bool on) { m_bSkipNestedMessages = on; }
    CBodyList& getParts() { return m_parts; }
    const CBodyList& getParts() const { return m_parts; }
    CMimeBody* findFirstPart();
    CMimeBody* findNextPart();

    bool isText() const { return getMediaType() == MEDIA_TEXT; }
    bool isMultiPart() const { return getMediaType() == MEDIA_MULTIPART; }
    bool isMessage() const { return getMediaType() == MEDIA_MESSAGE; }
    bool isAttachment() const;

    int getContentRFC822Length() const;
    int storeBodyToString(std::string& text) const;
    int setText(const char* text, int length);
    int getText(char* out, int size) const;
    int getText(std::string& text) const;
    boost::shared_ptr<IBuffer> getData() const;
    boost::shared_ptr<binary_buffer> getBinaryData() const;
    int setMessage(const CMimeMessage* message);
    int getMessage(CMimeMessage* message) const;
    int readFromFile(const char* path);
    int writeToFile(const char*) { return 0; }
    Utils::Files::MappedRegionPart GetRegion() const { return m_region; }
    // Whether the content is held as a window onto the loaded bytes (load modes other than 2).
    bool hasWindow() const { return m_region.isValid(); }

    // The content bytes: the kept window of a mapped file when it is valid (as stored, not
    // decoded), else the decoded content buffer.
    const unsigned char* getContent() const;
    unsigned int getContentLength() const;

    const unsigned char* content() const { return m_content; }
    int contentLength() const { return m_contentLength; }
    int rawLength() const { return m_rawLength; }
    unsigned loadMode() const { return m_loadMode; }

private:
    // The loader: an explicit stack of entities being parsed, so that nesting costs heap, not
    // the 128 KiB stacks of the runtime's async threads (MimeBodyLoad.cpp).
    class Loader;

    int loadPartHeader(const char* data, int size);
    void describe();
    // The transfer coder of this entity; the caller owns it. With a decode budget, its inflate
    // limit is what the budget has left.
    CMimeCodeBase* createCoder() const;
    // Counts what a decoding produced against the message's budget (compressed coders always,
    // other coders when `copyOnly`: a copy made only to measure).
    void spendBudget(const CMimeCodeBase& coder, int decoded, bool copyOnly) const;
    // Decoded bytes of the raw window, or false when the window cannot be decoded.
    bool decodeWindow(std::string& out) const;
    // Appends a copy of a part's record without that part's own children.
    void appendPartRecord(MessageInfo& part);
    // Takes the part records of an embedded message, shifted to count from this entity's first
    // byte, in front of this entity's own.
    void adoptNestedRecords(CMimeBody& nested, int headerLength);
    // Parses the bytes as the embedded message of this entity (at `depth`) for its part records
    // alone, and adopts them.
    void gatherNestedRecords(const char* data, int length, int headerLength, int depth);
    // Unlinks and deletes one of this entity's own parts; false when it is none of them.
    bool deleteOwnPart(CMimeBody* part);

    unsigned char* m_content = nullptr;
    int m_contentLength = 0;
    CBodyList m_parts;
    CBodyList::iterator m_partCursor;
    bool m_bLiteLoad = false;
    bool m_bSkipNestedMessages = false;
    int m_rawLength = 0;
    MessageInfo m_msgInfo;
    Utils::Files::MappedRegionPart m_region;
    unsigned m_loadMode = LoadDecoded;
    boost::shared_ptr<CMimeBodyMemoryManager> m_memoryManager;
    // Shared by the entities of one loaded message; none for an entity built by hand.
    std::shared_ptr<mime::DecodeBudget> m_budget;
};

class CMimeMessage : public CMimeBody {
public:
    CMimeMessage() = default;
    ~CMimeMessage() override { clear(); }
    using CMimeBody::clone;
    CMimeBody* clone() { return CMimeBody::clone(new CMimeMessage); }
    void setDate();
    void setDate(int year, int month, int day, int hour, int minute, int second);
};
