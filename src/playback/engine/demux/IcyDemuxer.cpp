/*
 * Splits an ICY body with a three-state machine (audio, length byte, metadata) that keeps its
 * place across feed calls, so a run, a length byte or a block may be cut between chunks. Each
 * finished block goes through cleanMetadata before the sink sees it.
 */
#include "playback/engine/demux/IcyDemuxer.h"

#include "playback/engine/Text.h"

#include <algorithm>

namespace tolvane::engine {

bool cleanMetadata(std::string_view raw, std::string& text, const TextDecoder& decode) {
    // Padding starts at the first NUL; a block of only NULs ends up empty and is refused.
    raw = raw.substr(0, raw.find('\0'));
    if (raw.empty())
        return false;
    for (char c : raw) {
        const auto u = static_cast<unsigned char>(c);
        // Tab is the only control byte let through; a newline, a carriage return or DEL rejects
        // the whole block.
        if (u < 0x20 && c != '\t')
            return false;
        if (u == 0x7F)
            return false;
    }
    text = decodeServerText(raw, decode);
    return true;
}

void IcyDemuxer::feed(const std::uint8_t* data, std::size_t size, Sink& sink) {
    // With no metadata interval the state never leaves Audio and every chunk goes straight to the
    // sink.
    if (metaint_ == 0) {
        if (size)
            sink.audio(data, size);
        return;
    }
    while (size > 0) {
        switch (state_) {
        case State::Audio: {
            const std::size_t n = std::min(left_, size);
            sink.audio(data, n);
            data += n;
            size -= n;
            left_ -= n;
            if (left_ == 0)
                state_ = State::Length;
            break;
        }
        case State::Length:
            // The length byte counts 16-byte units, so 3 means a 48-byte block; 0 goes straight
            // back to a full audio run.
            left_ = static_cast<std::size_t>(*data) * 16;
            ++data;
            --size;
            meta_.clear();
            if (left_ == 0) {
                state_ = State::Audio;
                left_ = metaint_;
            } else {
                state_ = State::Meta;
            }
            break;
        case State::Meta: {
            const std::size_t n = std::min(left_, size);
            meta_.append(reinterpret_cast<const char*>(data), n);
            data += n;
            size -= n;
            left_ -= n;
            if (left_ == 0) {
                finishMeta(sink);
                state_ = State::Audio;
                left_ = metaint_;
            }
            break;
        }
        }
    }
}

void IcyDemuxer::finishMeta(Sink& sink) {
    std::string text;
    if (cleanMetadata(meta_, text, decode_))
        sink.metadata(text);
    meta_.clear();
}

} // namespace tolvane::engine
