/*
 * Text helpers for strings that come from stations: a strict UTF-8 check, a Latin-1 fallback that
 * turns any other bytes into UTF-8, an optional decoder hook for server text, and ASCII-only case
 * folding and trimming. toUtf8 and decodeServerText rely on isValidUtf8 to decide when bytes can
 * pass through unchanged.
 */
#include "playback/engine/Text.h"

#include <algorithm>

namespace tolvane::engine {

// Walks one sequence at a time: the lead byte gives the length and its payload bits, and each
// continuation byte adds six more. Example: C3 A9 gives (3 << 6) | 0x29 = U+00E9, while C0 80
// gives 0, below the minimum 0x80, so it is rejected.
bool isValidUtf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        unsigned min;
        unsigned cp;
        if ((c & 0xE0) == 0xC0) {
            len = 2, min = 0x80, cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3, min = 0x800, cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4, min = 0x10000, cp = c & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text fails here instead of reading past it.
        if (i + len > n)
            return false;
        for (std::size_t k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

// Each byte is taken as the code point of the same value, so bytes at 0x80 and up become two
// bytes: 0xE9 gives 0xC3 0xA9. The output is at most twice the input, hence the reserve.
std::string latin1ToUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string toUtf8(std::string_view text) {
    return isValidUtf8(text) ? std::string(text) : latin1ToUtf8(text);
}

// ASCII passes unchanged; without a decoder, any other bytes go through toUtf8. A decoder result
// that is not valid UTF-8 is discarded, and the raw bytes are converted instead.
std::string decodeServerText(std::string_view raw, const TextDecoder& decoder) {
    const bool ascii = std::all_of(raw.begin(), raw.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii || !decoder)
        return ascii ? std::string(raw) : toUtf8(raw);
    std::string text = decoder(raw);
    return isValidUtf8(text) ? text : toUtf8(raw);
}

std::string asciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    // Only ASCII letters are folded, so bytes outside A to Z must match exactly.
    return asciiLower(text.substr(0, prefix.size())) == asciiLower(prefix);
}

std::string_view trim(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

} // namespace tolvane::engine
