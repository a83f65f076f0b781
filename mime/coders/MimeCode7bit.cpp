#include "mime/coders/MimeChar.h"
#include "mime/coders/MimeCode.h"

#include <cstdint>
#include <cstring>

namespace {
const int kMaxColumn = 75;
}

int CMimeCode7bit::GetEncodeLength() const
{
    const int64_t n = m_nInputLength;
    const int64_t length = n + n / 76 * 4 + 4;
    return length > INT32_MAX ? INT32_MAX : static_cast<int>(length);
}

// Copies the input and breaks a line that passes 75 columns with CR LF before its last white
// space, so that the white space begins the continuation line.
int CMimeCode7bit::Encode(unsigned char* output, int room) const
{
    const unsigned char* in = reinterpret_cast<const unsigned char*>(m_pInput);
    int written = 0;
    int column = 0;
    int foldAt = -1;
    for (int i = 0; i < m_nInputLength && written < room; ++i) {
        const unsigned char c = in[i];
        if (c == '\r' || c == '\n') {
            column = -1;
            foldAt = -1;
        } else if (CMimeChar::IsSpace(c) && column > 0) {
            foldAt = written;
        }
        if (column > kMaxColumn && foldAt >= 0 && written + 3 <= room) {
            const int moved = written - foldAt;
            std::memmove(output + foldAt + 2, output + foldAt, static_cast<size_t>(moved));
            output[foldAt] = '\r';
            output[foldAt + 1] = '\n';
            written += 2;
            column = moved;
            foldAt = -1;
        }
        output[written++] = c;
        ++column;
    }
    return written;
}
