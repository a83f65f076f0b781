// The keyword and property tables of the RTF decoder.
#include "drivers/plaintext/RTFDecoder.h"

#include <cstddef>

namespace {

// D only shortens the table rows below. In rgsymRtf, a kwdProp row's dflt replaces the parameter
// when fPassDflt is set or the keyword has none: "\b" sets 1 and "\b0" sets 0, while "\sbkeven9"
// still writes 2. A kwdChar row's idx is the byte printed, so "\par" and "\pard" both add a line
// feed (0x0a), "\tab" adds a tab, and both curly quote words add a plain double quote. kwdDest
// rows ignore their parameter, and kwdSpec rows take none except that "\bin" reads lParam.
typedef CRTFDecoder D;

}  // namespace

// Looked up by exact comparison, first match in table order. The two empty keywords stand
// where the sample reader wrote "\0x0a" and "\0x0d", which C reads as empty strings: a
// backslash before a NUL byte meets the first of them.
const CRTFDecoder::SYM CRTFDecoder::rgsymRtf[] = {
    {"b", 1, false, D::kwdProp, D::ipropBold},
    {"ul", 1, false, D::kwdProp, D::ipropUnderline},
    {"uc", 0, false, D::kwdProp, D::ipropUc},
    {"i", 1, false, D::kwdProp, D::ipropItalic},
    {"li", 0, false, D::kwdProp, D::ipropLeftInd},
    {"ri", 0, false, D::kwdProp, D::ipropRightInd},
    {"fi", 0, false, D::kwdProp, D::ipropFirstInd},
    {"cols", 1, false, D::kwdProp, D::ipropCols},
    {"sbknone", 0, true, D::kwdProp, D::ipropSbk},
    {"sbkcol", 1, true, D::kwdProp, D::ipropSbk},
    {"sbkeven", 2, true, D::kwdProp, D::ipropSbk},
    {"sbkodd", 3, true, D::kwdProp, D::ipropSbk},
    {"sbkpage", 4, true, D::kwdProp, D::ipropSbk},
    {"pgnx", 0, false, D::kwdProp, D::ipropPgnX},
    {"pgny", 0, false, D::kwdProp, D::ipropPgnY},
    {"pgndec", 0, true, D::kwdProp, D::ipropPgnFormat},
    {"pgnucrm", 1, true, D::kwdProp, D::ipropPgnFormat},
    {"pgnlcrm", 2, true, D::kwdProp, D::ipropPgnFormat},
    {"pgnucltr", 3, true, D::kwdProp, D::ipropPgnFormat},
    {"pgnlcltr", 4, true, D::kwdProp, D::ipropPgnFormat},
    {"qc", 2, true, D::kwdProp, D::ipropJust},
    {"ql", 0, true, D::kwdProp, D::ipropJust},
    {"qr", 1, true, D::kwdProp, D::ipropJust},
    {"qj", 3, true, D::kwdProp, D::ipropJust},
    {"paperw", 12240, false, D::kwdProp, D::ipropXaPage},
    {"paperh", 15480, false, D::kwdProp, D::ipropYaPage},
    {"margl", 1800, false, D::kwdProp, D::ipropXaLeft},
    {"margr", 1800, false, D::kwdProp, D::ipropXaRight},
    {"margt", 1440, false, D::kwdProp, D::ipropYaTop},
    {"margb", 1440, false, D::kwdProp, D::ipropYaBottom},
    {"pgnstart", 1, true, D::kwdProp, D::ipropPgnStart},
    {"facingp", 1, true, D::kwdProp, D::ipropFacingp},
    {"landscape", 1, true, D::kwdProp, D::ipropLandscape},
    {"pard", 0, false, D::kwdChar, 0x0a},
    {"par", 0, false, D::kwdChar, 0x0a},
    {"", 0, false, D::kwdChar, 0x0a},
    {"", 0, false, D::kwdChar, 0x0d},
    {"tab", 0, false, D::kwdChar, 0x09},
    {"ldblquote", 0, false, D::kwdChar, '"'},
    {"rdblquote", 0, false, D::kwdChar, '"'},
    {"bin", 0, false, D::kwdSpec, D::ipfnBin},
    {"*", 0, false, D::kwdSpec, D::ipfnSkipDest},
    {"'", 0, false, D::kwdSpec, D::ipfnHex},
    {"author", 0, false, D::kwdDest, D::idestSkip},
    {"buptim", 0, false, D::kwdDest, D::idestSkip},
    {"colortbl", 0, false, D::kwdDest, D::idestSkip},
    {"comment", 0, false, D::kwdDest, D::idestSkip},
    {"creatim", 0, false, D::kwdDest, D::idestSkip},
    {"doccomm", 0, false, D::kwdDest, D::idestSkip},
    {"fonttbl", 0, false, D::kwdDest, D::idestSkip},
    {"footer", 0, false, D::kwdDest, D::idestSkip},
    {"footerf", 0, false, D::kwdDest, D::idestSkip},
    {"footerl", 0, false, D::kwdDest, D::idestSkip},
    {"footerr", 0, false, D::kwdDest, D::idestSkip},
    {"footnote", 0, false, D::kwdDest, D::idestSkip},
    {"ftncn", 0, false, D::kwdDest, D::idestSkip},
    {"ftnsep", 0, false, D::kwdDest, D::idestSkip},
    {"ftnsepc", 0, false, D::kwdDest, D::idestSkip},
    {"header", 0, false, D::kwdDest, D::idestSkip},
    {"headerf", 0, false, D::kwdDest, D::idestSkip},
    {"headerl", 0, false, D::kwdDest, D::idestSkip},
    {"headerr", 0, false, D::kwdDest, D::idestSkip},
    {"info", 0, false, D::kwdDest, D::idestSkip},
    {"keywords", 0, false, D::kwdDest, D::idestSkip},
    {"operator", 0, false, D::kwdDest, D::idestSkip},
    {"pict", 0, false, D::kwdDest, D::idestSkip},
    {"printim", 0, false, D::kwdDest, D::idestSkip},
    {"private1", 0, false, D::kwdDest, D::idestSkip},
    {"revtim", 0, false, D::kwdDest, D::idestSkip},
    {"rxe", 0, false, D::kwdDest, D::idestSkip},
    {"stylesheet", 0, false, D::kwdDest, D::idestSkip},
    {"subject", 0, false, D::kwdDest, D::idestSkip},
    {"tc", 0, false, D::kwdDest, D::idestSkip},
    {"title", 0, false, D::kwdDest, D::idestSkip},
    {"txe", 0, false, D::kwdDest, D::idestSkip},
    {"xe", 0, false, D::kwdDest, D::idestSkip},
    {"{", 0, false, D::kwdChar, '{'},
    {"}", 0, false, D::kwdChar, '}'},
    {"\\", 0, false, D::kwdChar, '\\'},
    {"ansicpg", 1251, false, D::kwdProp, D::ipropAnsiCpg},
    {"lang", 1251, false, D::kwdProp, D::ipropLang},
    {"fcharset", 128, false, D::kwdProp, D::ipropFcharset},
    {"line", 0, false, D::kwdProp, D::ipropLine},
    {"u", 0, false, D::kwdProp, D::ipropU},
};

const int CRTFDecoder::isymMax = sizeof(CRTFDecoder::rgsymRtf) / sizeof(CRTFDecoder::rgsymRtf[0]);

// Rows 0 to 20 write one field of the formatting state; the rest are special.
const CRTFDecoder::PROP CRTFDecoder::rgprop[] = {
    {D::actnByte, D::propChp, offsetof(CHP, fBold)},
    {D::actnByte, D::propChp, offsetof(CHP, fItalic)},
    {D::actnByte, D::propChp, offsetof(CHP, fUnderline)},
    {D::actnWord, D::propPap, offsetof(PAP, xaLeft)},
    {D::actnWord, D::propPap, offsetof(PAP, xaRight)},
    {D::actnWord, D::propPap, offsetof(PAP, xaFirst)},
    {D::actnWord, D::propSep, offsetof(SEP, cCols)},
    {D::actnWord, D::propSep, offsetof(SEP, xaPgn)},
    {D::actnWord, D::propSep, offsetof(SEP, yaPgn)},
    {D::actnWord, D::propDop, offsetof(DOP, xaPage)},
    {D::actnWord, D::propDop, offsetof(DOP, yaPage)},
    {D::actnWord, D::propDop, offsetof(DOP, xaLeft)},
    {D::actnWord, D::propDop, offsetof(DOP, xaRight)},
    {D::actnWord, D::propDop, offsetof(DOP, yaTop)},
    {D::actnWord, D::propDop, offsetof(DOP, yaBottom)},
    {D::actnWord, D::propDop, offsetof(DOP, pgnStart)},
    {D::actnByte, D::propSep, offsetof(SEP, sbk)},
    {D::actnByte, D::propSep, offsetof(SEP, pgnFormat)},
    {D::actnByte, D::propDop, offsetof(DOP, fFacingp)},
    {D::actnByte, D::propDop, offsetof(DOP, fLandscape)},
    {D::actnByte, D::propPap, offsetof(PAP, just)},
    {D::actnSpec, D::propPap, 0},  // paragraph reset
    {D::actnSpec, D::propChp, 0},  // character reset
    {D::actnSpec, D::propSep, 0},  // section reset
    {D::actnSpec, D::propDop, 0},  // ansicpg
    {D::actnSpec, D::propDop, 0},  // lang
    {D::actnSpec, D::propDop, 0},  // uc
    {D::actnSpec, D::propDop, 0},  // u
    {D::actnSpec, D::propDop, 0},  // not used
};

// ipropMax counts the rows, 29, which are indexed by IPROP, so they must stay in the enum's order:
// row 1 writes fItalic for ipropItalic and row 2 writes fUnderline. ipropFcharset (29) and
// ipropLine (30) have no row and are handled before ecApplyPropChange checks the bound. actnSpec
// rows go to ecParseSpecialProperty, which ignores their block and offset; actnWord rows write an
// int32 and actnByte rows a single byte at the offset into the block named by prop.
const int CRTFDecoder::ipropMax = sizeof(CRTFDecoder::rgprop) / sizeof(CRTFDecoder::rgprop[0]);
