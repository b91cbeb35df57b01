/*
 * Chooses and builds the writer for each part of a recording by codec, and supplies the plain
 * descriptor-backed writer that MP3 parts use directly and that the container writers use as their
 * file underneath. makePartWriter answers nullptr for exactly the codecs keptAsIs rejects, since
 * both test the same three codecs.
 */
#include "playback/engine/record/PartWriter.h"

#include "playback/engine/decode/Decoder.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace tolvane::engine {
namespace {

// MP3 frames need no container: the bytes go to the file as they are.
class PlainPartWriter final : public PartWriter {
public:
    ~PlainPartWriter() override { close(); }

    bool open(const std::string& path) override {
        // O_TRUNC empties a file left by an earlier recording of the same name, so a part never
        // carries old bytes.
        fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        return fd_ >= 0;
    }

    bool write(const std::uint8_t* data, std::size_t size) override {
        return fd_ >= 0 && writeAll(fd_, data, size);
    }

    bool close() override {
        // A writer never opened, or already closed, has fd_ at -1 and reports success, which makes
        // a second close harmless.
        if (fd_ < 0)
            return true;
        const int rc = ::close(fd_);
        fd_ = -1;
        return rc == 0;
    }

private:
    int fd_ = -1;
};

} // namespace

bool writeAll(int fd, const std::uint8_t* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        // EINTR means nothing was written, so the same range is tried again.
        if (n < 0 && errno == EINTR)
            continue;
        // A 0 return with bytes still due is treated as a failure, so the loop cannot spin without
        // progress.
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool keptAsIs(Codec codec) {
    return codec == Codec::Mp3 || codec == Codec::Aac || codec == Codec::Ogg;
}

std::unique_ptr<PartWriter> makePlainPartWriter() {
    return std::make_unique<PlainPartWriter>();
}

std::unique_ptr<PartWriter> makePartWriter(Codec codec) {
    switch (codec) {
    case Codec::Mp3:
        return makePlainPartWriter();
    case Codec::Aac:
        return makeMp4PartWriter();
    case Codec::Ogg:
        return makeOggPartWriter();
    // Any other codec has no writer, matching keptAsIs returning false for it.
    default:
        return nullptr;
    }
}

} // namespace tolvane::engine
