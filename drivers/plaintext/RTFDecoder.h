// The plain text of an RTF document as UTF-8: a group parser with a keyword table and a
// property table, as RTF readers are usually built, with "uc", "ansicpg", "lang", "fcharset",
// "line" and "u" besides the basic keywords.
//
// Groups are kept on a list of saved states, never on the call stack; a group deeper than the
// process-wide depth limit ends the parse. Keywords and parameters keep their first 31 letters
// or digits. One decoder decodes one document.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class CRTFDecoder {
public:
    // Result codes of the parsing methods.
    enum {
        ecOK,
        ecStackUnderflow,
        ecStackOverflow,
        ecUnmatchedBrace,
        ecInvalidHex,
        ecBadTable,
        ecAssertion,
        ecEndOfFile
    };

    enum RDS { rdsNorm, rdsSkip };
    enum RIS { risNorm, risBin, risHex };
    enum KWD { kwdChar, kwdDest, kwdProp, kwdSpec };
    enum IDEST { idestPict, idestSkip };
    enum IPFN { ipfnBin, ipfnHex, ipfnSkipDest };
    enum ACTN { actnSpec, actnByte, actnWord };
    enum PROPTYPE { propChp, propPap, propSep, propDop };
    // Property indices; the formatting ones (0 to 20) only change state that nothing reads.
    enum IPROP {
        ipropBold,
        ipropItalic,
        ipropUnderline,
        ipropLeftInd,
        ipropRightInd,
        ipropFirstInd,
        ipropCols,
        ipropPgnX,
        ipropPgnY,
        ipropXaPage,
        ipropYaPage,
        ipropXaLeft,
        ipropXaRight,
        ipropYaTop,
        ipropYaBottom,
        ipropPgnStart,
        ipropSbk,
        ipropPgnFormat,
        ipropFacingp,
        ipropLandscape,
        ipropJust,
        ipropPard,
        ipropPlain,
        ipropSectd,
        ipropAnsiCpg,
        ipropLang,
        ipropUc,
        ipropU,
        ipropUnused,
        ipropFcharset,
        ipropLine
    };

    struct SYM {
        const char* szKeyword;
        int dflt;
        bool fPassDflt;
        KWD kwd;
        int idx;
    };
    struct PROP {
        ACTN actn;
        PROPTYPE prop;
        size_t offset;
    };

    static const SYM rgsymRtf[];
    static const int isymMax;
    static const PROP rgprop[];
    static const int ipropMax;

    // The deepest group a document may open (the outermost group is level 1); a "{" beyond it
    // ends the parse with ecStackOverflow. Process-wide: every decoder reads it when it starts.
    static constexpr int kDefaultMaxDepth = 1000;
    static void setMaxDepth(int depth);
    static int maxDepth();

    // Longest keyword or parameter kept; the rest of a longer one is read and dropped.
    static constexpr size_t kMaxTokenLength = 31;

    CRTFDecoder();
    virtual ~CRTFDecoder();
    CRTFDecoder(const CRTFDecoder&) = delete;
    CRTFDecoder& operator=(const CRTFDecoder&) = delete;

    // Parses the bytes from the start; the result code of ecRtfParse. The text collected stays
    // whatever the code.
    int decode(const unsigned char* data, unsigned long long size);
    // The text as UTF-8, without U+0000; empty when the document gives no usable code page.
    std::string getUtf8Result();
    // The text as UTF-16; nothing in the driver calls it.
    std::u16string textUnicode();

    int ecRtfParse();
    int ecPushRtfState();
    int ecPopRtfState();
    int ecParseRtfKeyword();
    int ecParseChar(int ch);
    int ecParseText(int first);
    int ecTranslateKeyword(const char* keyword, int param, bool fParam);
    int ecPrintChar(int ch);
    int ecEndGroupAction(RDS rds);
    int ecApplyPropChange(IPROP iprop, int val);
    int ecChangeDest(IDEST idest);
    int ecParseSpecialProperty(IPROP iprop, int val);
    int ecParseSpecialKeyword(IPFN ipfn);

private:
    struct CHP {
        uint8_t fBold;
        uint8_t fUnderline;
        uint8_t fItalic;
    };
    struct PAP {
        int32_t xaLeft;
        int32_t xaRight;
        int32_t xaFirst;
        uint8_t just;
    };
    struct SEP {
        int32_t cCols;
        uint8_t sbk;
        int32_t xaPgn;
        int32_t yaPgn;
        uint8_t pgnFormat;
    };
    struct DOP {
        int32_t xaPage;
        int32_t yaPage;
        int32_t xaLeft;
        int32_t xaRight;
        int32_t yaTop;
        int32_t yaBottom;
        int32_t pgnStart;
        uint8_t fFacingp;
        uint8_t fLandscape;
    };
    struct SAVE {
        SAVE* pNext;
        CHP chp;
        PAP pap;
        SEP sep;
        DOP dop;
        RDS rds;
        RIS ris;
    };

    int readByte();
    void unreadByte();
    bool atEnd() const { return m_pos >= m_size; }
    // Reads the run of bytes that `accept` takes, keeping the first kMaxTokenLength in `kept`.
    template <class Accept>
    size_t readToken(char* kept, Accept accept);
    // The code page that decodes the narrow text: the one the document selected, else CP1252 for
    // a document that begins "{\rtf" (RTF's default), else none.
    void* effectiveCodePage() const;
    unsigned char* propertyBlock(PROPTYPE prop);

    const unsigned char* m_data = nullptr;
    unsigned long long m_size = 0;
    unsigned long long m_pos = 0;
    int m_maxDepth;

    int cGroup = 0;
    bool fSkipDestIfUnk = false;
    long cbBin = 0;
    long lParam = 0;
    RDS rds = rdsNorm;
    RIS ris = risNorm;
    SAVE* psave = nullptr;
    CHP chp = {};
    PAP pap = {};
    SEP sep = {};
    DOP dop = {};

    bool m_wideOutput = false;
    std::string m_codePageName;
    void* m_codePage = nullptr;
    std::string m_narrow;
    std::u16string m_wide;
};
