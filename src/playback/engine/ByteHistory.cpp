/*
 * Keeps a sliding window of a byte stream in fixed-size blocks, addressed by absolute offsets: the
 * blocks hold exactly the bytes from begin_ to end_. append adds bytes at the end and trims the
 * front once past the limit, copy reads an offset range, and dropBefore trims on request, each
 * under mutex_. SongTimeBound counts heard frames to raise a byte offset before which a song
 * cannot begin.
 */
#include "playback/engine/ByteHistory.h"

#include <algorithm>

namespace tolvane::engine {

void ByteHistory::append(const std::uint8_t* data, std::size_t size) {
    std::lock_guard lock(mutex_);
    while (size > 0) {
        // Opens a new block when there is none or the last is full; reserving kBlock up front lets
        // the block fill without reallocating.
        if (blocks_.empty() || blocks_.back().size() == kBlock) {
            blocks_.emplace_back();
            blocks_.back().reserve(kBlock);
        }
        std::vector<std::uint8_t>& block = blocks_.back();
        const std::size_t take = std::min(size, kBlock - block.size());
        block.insert(block.end(), data, data + take);
        data += take;
        size -= take;
        end_ += take;
    }
    // Trimming waits until a whole block beyond the limit is held, so it drops whole blocks; at
    // least limit_ bytes stay, since only blocks ending at or before end_ - limit_ go.
    if (end_ - begin_ > limit_ + kBlock)
        trimLocked(end_ - limit_);
}

bool ByteHistory::copy(std::uint64_t from, std::uint64_t to, std::vector<std::uint8_t>& out) const {
    std::lock_guard lock(mutex_);
    // The range must lie within what is held; from == to succeeds and adds nothing. Bytes are
    // appended to out, which is not cleared.
    if (from < begin_ || to > end_ || from > to)
        return false;
    std::uint64_t at = begin_;
    for (const auto& block : blocks_) {
        const std::uint64_t blockEnd = at + block.size();
        // Only blocks overlapping [from, to) contribute; e.g. a block at 4096 of 4096 bytes with
        // from 5000, to 6000 gives first 904, last 1904.
        if (blockEnd > from && at < to) {
            const std::size_t first = static_cast<std::size_t>(std::max(from, at) - at);
            const std::size_t last = static_cast<std::size_t>(std::min(to, blockEnd) - at);
            out.insert(out.end(), block.begin() + static_cast<std::ptrdiff_t>(first),
                       block.begin() + static_cast<std::ptrdiff_t>(last));
        }
        at = blockEnd;
        if (at >= to)
            break;
    }
    return true;
}

void ByteHistory::dropBefore(std::uint64_t offset) {
    std::lock_guard lock(mutex_);
    trimLocked(offset);
}

void ByteHistory::trimLocked(std::uint64_t offset) {
    // The last block is never dropped, even when offset lies past end_; a block goes only when it
    // ends at or before offset.
    while (blocks_.size() > 1 && begin_ + blocks_.front().size() <= offset) {
        begin_ += blocks_.front().size();
        blocks_.pop_front();
    }
}

std::uint64_t ByteHistory::begin() const {
    std::lock_guard lock(mutex_);
    return begin_;
}

std::uint64_t ByteHistory::end() const {
    std::lock_guard lock(mutex_);
    return end_;
}

std::uint64_t SongTimeBound::earliest(std::size_t frames, bool newFrame, std::uint64_t heardByte) {
    constexpr std::uint64_t kMarkEvery = 44100;
    heard_ += frames;
    // A mark is taken only at a new frame, and at least kMarkEvery heard frames after the previous
    // one.
    if (newFrame && (marks_.empty() || heard_ - marks_.back().frame >= kMarkEvery))
        marks_.push_back({heard_, heardByte});
    // Once the oldest mark is beyond the limit, the song begins at the
    // oldest one within it.
    bool beyond = false;
    while (!marks_.empty() && heard_ - marks_.front().frame > limit_) {
        marks_.pop_front();
        beyond = true;
    }
    if (beyond && !marks_.empty())
        earliest_ = std::max(earliest_, marks_.front().byte);
    return earliest_;
}

} // namespace tolvane::engine
