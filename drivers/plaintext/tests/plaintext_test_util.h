// Helpers of the plaintext_drv tests: the command object, documents as binaries, the driver's
// settings read from an open string, readable wide text (UTF-8 literals in, UTF-8 out), the
// port error a call throws, and the detector's answer without the wrapper.
#pragma once

#include <uchardet/uchardet.h>

#include <boost/make_shared.hpp>

#include <algorithm>
#include <string>
#include <utility>

#include "Common/ErlUtils.h"
#include "Common/Settings.h"
#include "charset/CharsetConverter.h"
#include "drivers/plaintext/PlaintextInterface.h"
#include "drivers/plaintext/PlaintextSettings.h"

namespace plaintext_test {

inline boost::shared_ptr<PlaintextInterface> commands()
{
    return boost::make_shared<PlaintextInterface>();
}

inline binary_buffer bytes(const std::string& text)
{
    binary_buffer buffer(text.size());
    std::copy(text.begin(), text.end(), buffer.data());
    return buffer;
}

// Reads the driver's settings from the words of an open string, as a port's opening does.
inline void readSettings(const std::string& options)
{
    Utils::SettingsTable table;
    plaintext::addSettings(table);
    table.read(Utils::openStringWords(options));
}

// UTF-16 of UTF-8 text; U+0000 is kept (the converters' own decoder would end there).
inline std::u16string u16(const std::string& utf8)
{
    std::u16string out;
    size_t begin = 0;
    for (;;) {
        size_t zero = utf8.find('\0', begin);
        out += charset::toWString(utf8.substr(begin, zero - begin), "UTF-8");
        if (zero == std::string::npos)
            return out;
        out += char16_t(0);
        begin = zero + 1;
    }
}

inline std::string u8(const std::u16string& wide)
{
    std::string out;
    size_t begin = 0;
    for (;;) {
        size_t zero = wide.find(char16_t(0), begin);
        out += charset::toString(wide.substr(begin, zero - begin), "UTF-8");
        if (zero == std::u16string::npos)
            return out;
        out += '\0';
        begin = zero + 1;
    }
}

// Runs `call` and answers the atom and text of the PortException it throws.
template <class Call>
std::pair<std::string, std::string> failure(Call call)
{
    try {
        call();
    } catch (const PortException& e) {
        return {e.atom(), e.msg()};
    }
    return {"no exception", ""};
}

// The name libuchardet reports for all of `bytes`, called directly.
inline std::string uchardetDirect(const std::string& bytes)
{
    uchardet_t detector = uchardet_new();
    uchardet_handle_data(detector, bytes.data(), bytes.size());
    uchardet_data_end(detector);
    std::string name = uchardet_get_charset(detector);
    uchardet_delete(detector);
    return name;
}

}  // namespace plaintext_test
