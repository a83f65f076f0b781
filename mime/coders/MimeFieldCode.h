// Header-value coders: encode the non-ASCII runs of a value as encoded words (specials,
// quoted strings, comments and angle addresses kept as runs), fold long lines, and undo both.
//
// Encode: CMimeEnvironment::CreateFieldCoder(name), unfold(noFold), SetCharset(charset),
//         SetInput(value, length, true), GetOutputLength(), GetOutput(...).
// Decode: CMimeEnvironment::CreateFieldCoder(name), SetInput(raw, length, false),
//         GetOutputLength(), GetOutput(...), then GetCharset() names the words' charset.
#pragma once

#include "mime/coders/MimeCode.h"

#include <string>

class CFieldCodeBase : public CMimeCodeBase {
public:
    void SetInput(const char* input, int length, bool encoding) override;
    // The size of the prepared encoded value.
    int GetEncodeLength() const override { return static_cast<int>(m_strOutput.size()); }
    int Encode(unsigned char* output, int room) const override;
    int Decode(unsigned char* output, int room) override;
    bool DecodesVerbatim() const override { return false; }

    // Whether encoding breaks the line (CR LF TAB) after this character.
    virtual bool IsFoldingChar(char) const { return false; }
    // The initial delimiter state of FindSymbol.
    virtual int GetDelimeter() const { return 0; }

    void SetCharset(const char* charset);
    const char* GetCharset() const { return m_strFieldCharset.c_str(); }
    const std::string& getCharset() const { return m_strFieldCharset; }
    // true: no column folding (breaks after folding characters still happen).
    void unfold(bool on);

    // Every CR LF with the white space that follows it becomes one space.
    void UnfoldField(std::string& text) const;
    // Scans at most `length` bytes for the next run end (see MimeFieldCode.cpp); counts the
    // non-ASCII bytes passed into `nonAscii`. `delimiter` carries comment, angle-address and
    // quoted-string state from one call to the next.
    int FindSymbol(const char* text, int length, int& delimiter, int& nonAscii) const;
    // 'B' or 'Q' for a run of `length` bytes of which `nonAscii` are non-ASCII.
    int SelectEncoding(int length, int nonAscii) const;

    static CFieldCodeBase* CreateObject() { return new CFieldCodeBase; }

protected:
    void internalEncode();
    // The encoded form of the whole input value.
    std::string encodeValue() const;

    std::string m_strFieldCharset;
    bool m_bUnfold = false;
    std::string m_strOutput;
};

// Unstructured text (Subject, Comments, ...): one run, never split at specials.
class CFieldCodeText : public CFieldCodeBase {
public:
    int GetDelimeter() const override { return 255; }
    static CFieldCodeBase* CreateObject() { return new CFieldCodeText; }
};

// Address lists: a line break after each ',' and ':'.
class CFieldCodeAddress : public CFieldCodeBase {
public:
    bool IsFoldingChar(char c) const override { return c == ',' || c == ':'; }
    static CFieldCodeBase* CreateObject() { return new CFieldCodeAddress; }
};

// Values with parameters: a line break after each ';'.
class CFieldCodeParameter : public CFieldCodeBase {
public:
    bool IsFoldingChar(char c) const override { return c == ';'; }
    static CFieldCodeBase* CreateObject() { return new CFieldCodeParameter; }
};

// RFC 2231 parameter values: the same folding as parameter fields.
class CFieldCodeRFC2231 : public CFieldCodeBase {
public:
    bool IsFoldingChar(char c) const override { return c == ';'; }
    static CFieldCodeBase* CreateObject() { return new CFieldCodeRFC2231; }
};

// "X-" fields: the plain copy while no charset is set, the base coder once one is, so that
// decoding an X- header keeps its text (encoded words included) as it came.
class CFieldCodeX : public CFieldCodeBase {
public:
    void SetInput(const char* input, int length, bool encoding) override;
    int GetEncodeLength() const override;
    int Encode(unsigned char* output, int room) const override;
    int Decode(unsigned char* output, int room) override;
    static CFieldCodeBase* CreateObject() { return new CFieldCodeX; }
};
