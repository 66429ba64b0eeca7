// The UTF-8 check every text cell passes on its way from the engine into a recordset, and the
// error a cell that fails it raises: a text that is not UTF-8 can be neither shown nor matched.
#pragma once

#include <QString>

#include <cstdint>
#include <cstring>

namespace quarn::data {

// Raises platform::Error for a text cell whose bytes are not valid UTF-8 (see
// BufferedRecordset::appendText()). `column` is the engine's UTF-8 name of the column.
[[noreturn]] void raiseInvalidUtf8(const char *column, const QString &source);

// What `size` bytes are as text: 7-bit ASCII, other valid UTF-8, or not UTF-8 by the rules
// QByteArrayView::isValidUtf8() applies (no stray or missing continuation byte, no overlong form,
// no surrogate, nothing beyond U+10FFFF). One pass, at a fraction of Qt's cost on short texts
// beyond ASCII: every text cell is checked.
enum class Utf8Check : unsigned char { Ascii, Valid, Invalid };

inline Utf8Check checkUtf8(const char *data, qsizetype size)
{
    const auto *p = reinterpret_cast<const unsigned char *>(data);
    const auto *const end = p + size;
    const auto continuation = [](unsigned char c) { return (c & 0xc0) == 0x80; };
    bool ascii = true;
    while (p < end) {
        if (end - p >= 8) { // eight 7-bit characters at a time
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            if ((word & 0x8080808080808080u) == 0) {
                p += 8;
                continue;
            }
        }
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        ascii = false;
        if (c < 0xc2) { // a continuation byte, or the lead of an overlong 2-byte form
            return Utf8Check::Invalid;
        } else if (c < 0xe0) {
            if (end - p < 2 || !continuation(p[1]))
                return Utf8Check::Invalid;
            p += 2;
        } else if (c < 0xf0) {
            if (end - p < 3 || !continuation(p[1]) || !continuation(p[2]))
                return Utf8Check::Invalid;
            if ((c == 0xe0 && p[1] < 0xa0) || (c == 0xed && p[1] >= 0xa0)) // overlong; surrogate
                return Utf8Check::Invalid;
            p += 3;
        } else if (c < 0xf5) {
            if (end - p < 4 || !continuation(p[1]) || !continuation(p[2]) || !continuation(p[3]))
                return Utf8Check::Invalid;
            if ((c == 0xf0 && p[1] < 0x90) || (c == 0xf4 && p[1] >= 0x90)) // overlong; beyond U+10FFFF
                return Utf8Check::Invalid;
            p += 4;
        } else {
            return Utf8Check::Invalid;
        }
    }
    return ascii ? Utf8Check::Ascii : Utf8Check::Valid;
}

} // namespace quarn::data
