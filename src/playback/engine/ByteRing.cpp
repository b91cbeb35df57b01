/*
 * A bounded ring of bytes shared by writing and reading threads under mutex_: buffer_ holds size_
 * bytes from head_, wrapping at its end, and limit_ caps how much may be filled. write copies what
 * fits, writeAll blocks on spaceReady_ until it is all in, and read can block on dataReady_.
 * finish lets readers drain what is held; cancel stops both sides. notifyWhenFree registers a
 * one-shot callback, run outside the lock once room reaches a threshold.
 */
#include "playback/engine/ByteRing.h"

#include <algorithm>
#include <cstring>

namespace tolvane::engine {

// The buffer is at least 64 bytes; the limit starts at its full size.
ByteRing::ByteRing(std::size_t capacity)
    : buffer_(std::max<std::size_t>(capacity, 64)), limit_(buffer_.size()) {}

std::size_t ByteRing::room() const {
    // Room is measured against limit_, not capacity, and is 0 when a lowered limit sits below the
    // bytes held.
    return limit_ > size_ ? limit_ - size_ : 0;
}

void ByteRing::setLimit(std::size_t bytes) {
    std::function<void()> wake;
    {
        std::lock_guard lock(mutex_);
        limit_ = std::clamp<std::size_t>(bytes, 1, buffer_.size());
        // The callback is taken out under the lock and called only after it is released, so it
        // runs once.
        if (wake_ && room() >= wakeAt_)
            wake.swap(wake_);
    }
    // A raised limit may give a waiting writer its room.
    spaceReady_.notify_all();
    if (wake)
        wake();
}

std::size_t ByteRing::limit() const {
    std::lock_guard lock(mutex_);
    return limit_;
}

std::size_t ByteRing::capacity() const {
    std::lock_guard lock(mutex_);
    return buffer_.size();
}

void ByteRing::grow(std::size_t capacity) {
    std::lock_guard lock(mutex_);
    const std::size_t cap = buffer_.size();
    if (capacity <= cap)
        return;
    // Unwrap what is held to the start of the larger buffer.
    std::vector<std::uint8_t> larger(capacity);
    // Example: capacity 8, head_ 6, size_ 5: bytes 6..7 go first, then 0..2, landing at 0..4.
    // limit_ is unchanged, so only setLimit can use the added space.
    const std::size_t first = std::min(size_, cap - head_);
    std::memcpy(larger.data(), buffer_.data() + head_, first);
    std::memcpy(larger.data() + first, buffer_.data(), size_ - first);
    buffer_.swap(larger);
    head_ = 0;
}

std::size_t ByteRing::write(const std::uint8_t* data, std::size_t size) {
    std::unique_lock lock(mutex_);
    if (cancelled_ || finished_)
        return 0;
    const std::size_t cap = buffer_.size();
    const std::size_t n = std::min(size, room());
    if (n == 0)
        return 0;
    // Example: capacity 8, head_ 6, size_ 1 gives tail 7; writing 3 puts 1 byte at 7 and 2 at
    // 0..1.
    const std::size_t tail = (head_ + size_) % cap;
    const std::size_t first = std::min(n, cap - tail);
    std::memcpy(buffer_.data() + tail, data, first);
    std::memcpy(buffer_.data(), data + first, n - first);
    size_ += n;
    written_ += n;
    // The reader is notified only if it was waiting, decided under the lock and signalled after
    // it.
    const bool wakeReader = readerWaiting_;
    lock.unlock();
    if (wakeReader)
        dataReady_.notify_one();
    return n;
}

bool ByteRing::writeAll(const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const std::size_t n = write(data, size);
        data += n;
        size -= n;
        if (size == 0)
            break;
        std::unique_lock lock(mutex_);
        // Wait for a good share of room, not a few bytes: fewer wake-ups.
        writerWaiting_ = true;
        spaceReady_.wait(lock, [&] {
            // Example: limit_ 100, lowWater_ 4096, 10 bytes left waits for 10 free; the wait never
            // asks for 0. A false result may follow a partial write.
            const std::size_t want = std::min({size, lowWater_, limit_});
            return cancelled_ || finished_ || room() >= std::max<std::size_t>(want, 1);
        });
        writerWaiting_ = false;
        if (cancelled_ || finished_)
            return false;
    }
    return true;
}

std::size_t ByteRing::read(std::uint8_t* data, std::size_t size, bool wait) {
    std::unique_lock lock(mutex_);
    // After finish, reads drain what is held, then return 0; cancel returns 0 even with bytes
    // held.
    if (wait && size_ == 0 && !finished_ && !cancelled_) {
        readerWaiting_ = true;
        dataReady_.wait(lock, [&] { return size_ > 0 || finished_ || cancelled_; });
        readerWaiting_ = false;
    }
    if (cancelled_)
        return 0;
    const std::size_t cap = buffer_.size();
    const std::size_t n = std::min(size, size_);
    if (n == 0)
        return 0;
    const std::size_t first = std::min(n, cap - head_);
    std::memcpy(data, buffer_.data() + head_, first);
    std::memcpy(data + first, buffer_.data(), n - first);
    head_ = (head_ + n) % cap;
    size_ -= n;
    read_ += n;
    const std::size_t freeNow = room();
    // A waiting writer is woken only once room reaches min(lowWater_, limit_).
    const bool wakeWriter = writerWaiting_ && freeNow >= std::min(lowWater_, limit_);
    std::function<void()> wake;
    if (wake_ && freeNow >= wakeAt_)
        wake.swap(wake_);
    lock.unlock();
    if (wakeWriter)
        spaceReady_.notify_one();
    if (wake)
        wake();
    return n;
}

void ByteRing::finish() {
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
    }
    dataReady_.notify_all();
    spaceReady_.notify_all();
}

void ByteRing::cancel() {
    {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
        // A pending callback is dropped and never called.
        wake_ = nullptr;
    }
    dataReady_.notify_all();
    spaceReady_.notify_all();
}

std::size_t ByteRing::fill() const {
    std::lock_guard lock(mutex_);
    return size_;
}

void ByteRing::notifyWhenFree(std::size_t bytes, std::function<void()> wake) {
    std::unique_lock lock(mutex_);
    if (cancelled_)
        return;
    // With room enough, the callback runs at once on this thread; otherwise it replaces any
    // earlier one.
    if (room() >= bytes) {
        lock.unlock();
        wake();
        return;
    }
    wakeAt_ = bytes;
    wake_ = std::move(wake);
}

} // namespace tolvane::engine
