/*
 * Parses HLS playlist text and tracks a live media playlist across reloads. linesOf splits the
 * body into trimmed non-empty lines; tagValue, attribute, seconds and number read tags; entryUrl
 * accepts http(s) or relative addresses. hlsKindOf tells a master from a media playlist,
 * parseHlsMaster and nearestVariant pick a variant by bandwidth, and parseHlsMedia numbers
 * segments and flags encryption or byte ranges as unsupported. HlsQueue starts from one parsed
 * playlist, then update() appends only segments numbered past the last one queued, next() hands
 * out the init map before any segment, and reloadDelayMs paces the reloads.
 */
#include "playback/engine/demux/Hls.h"

#include "playback/engine/Text.h"
#include "playback/engine/net/Playlist.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace tolvane::engine {
namespace {

// The views point into body, so body must outlive them. Splitting at both '\n' and '\r' turns CRLF
// into a line and an empty one, which is dropped.
std::vector<std::string_view> linesOf(std::string_view body) {
    if (body.starts_with("\xEF\xBB\xBF"))
        body.remove_prefix(3);
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    // Running to i == size takes in a last line that has no line break.
    for (std::size_t i = 0; i <= body.size(); ++i) {
        if (i == body.size() || body[i] == '\n' || body[i] == '\r') {
            const std::string_view line = trim(body.substr(start, i - start));
            if (!line.empty())
                lines.push_back(line);
            start = i + 1;
        }
    }
    return lines;
}

// The value after "#TAG:" when the line is that tag.
std::optional<std::string_view> tagValue(std::string_view line, std::string_view tag) {
    // The tag is matched case-insensitively; a bare tag such as "#EXT-X-ENDLIST" yields an empty
    // but present value.
    if (!startsWithNoCase(line, tag))
        return std::nullopt;
    line.remove_prefix(tag.size());
    if (line.empty())
        return line;
    if (line.front() != ':')
        return std::nullopt; // a longer tag that starts the same
    return line.substr(1);
}

// Text after the digits is ignored, so "10s" gives 10; empty or non-numeric text gives nothing.
template <typename T> std::optional<T> number(std::string_view text) {
    text = trim(text);
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end == text.data())
        return std::nullopt;
    return value;
}

// Seconds as "#EXTINF" and "#EXT-X-TARGETDURATION" give them ("9.96", "10").
std::optional<double> seconds(std::string_view text) {
    // from_chars reads "9.96" alike in every locale; strtod would follow the
    // user's decimal comma and read 9.
    const std::optional<double> value = number<double>(text.substr(0, text.find(',')));
    // Only the part before the first comma counts ("9.96,Title" gives 9.96); negative, infinite or
    // longer-than-a-day values are refused.
    if (!value || !std::isfinite(*value) || *value < 0 || *value > 24 * 3600)
        return std::nullopt;
    return value;
}

// One attribute of an attribute list (NAME=value,NAME="quoted, value").
std::optional<std::string_view> attribute(std::string_view list, std::string_view name) {
    // A quoted value runs to its closing quote and the next comma is sought only after it, so with
    // CODECS="mp4a.40.2,mp4a.40.5" the name CODECS yields both codecs. Keys compare
    // case-insensitively.
    std::size_t pos = 0;
    while (pos < list.size()) {
        const auto eq = list.find('=', pos);
        if (eq == std::string_view::npos)
            return std::nullopt;
        const std::string_view key = trim(list.substr(pos, eq - pos));
        std::size_t valueStart = eq + 1;
        std::size_t valueEnd;
        std::size_t next;
        if (valueStart < list.size() && list[valueStart] == '"') {
            ++valueStart;
            valueEnd = list.find('"', valueStart);
            if (valueEnd == std::string_view::npos)
                valueEnd = list.size();
            next = list.find(',', valueEnd);
        } else {
            valueEnd = list.find(',', valueStart);
            if (valueEnd == std::string_view::npos)
                valueEnd = list.size();
            next = valueEnd;
        }
        if (asciiLower(key) == asciiLower(name))
            return list.substr(valueStart, valueEnd - valueStart);
        if (next == std::string_view::npos)
            return std::nullopt;
        pos = next + 1;
    }
    return std::nullopt;
}

// A segment or variant address: http(s), or relative to the playlist.
std::optional<std::string> entryUrl(std::string_view ref, std::string_view baseUrl) {
    const std::string lower = asciiLower(ref.substr(0, std::min<std::size_t>(ref.size(), 8)));
    std::string url;
    if (lower.starts_with("http://") || lower.starts_with("https://"))
        url = std::string(ref);
    else if (ref.find("://") != std::string_view::npos)
        return std::nullopt;
    else
        url = resolveUrl(baseUrl, ref);
    if (url.empty() || url.size() > 4096)
        return std::nullopt;
    return url;
}

} // namespace

// The first of the two tags to appear decides the kind.
HlsKind hlsKindOf(std::string_view body) {
    for (std::string_view line : linesOf(body)) {
        if (tagValue(line, "#EXT-X-STREAM-INF"))
            return HlsKind::Master;
        if (tagValue(line, "#EXT-X-TARGETDURATION"))
            return HlsKind::Media;
    }
    return HlsKind::None;
}

// A STREAM-INF line arms pending; the next line that is not a tag is its address. A missing or
// unreadable BANDWIDTH counts as 0, and an address with no STREAM-INF before it is skipped.
std::vector<HlsVariant> parseHlsMaster(std::string_view body, std::string_view baseUrl) {
    std::vector<HlsVariant> variants;
    // The bandwidth of the STREAM-INF awaiting its address.
    bool pending = false;
    long bandwidth = 0;
    for (std::string_view line : linesOf(body)) {
        if (auto info = tagValue(line, "#EXT-X-STREAM-INF")) {
            bandwidth = number<long>(attribute(*info, "BANDWIDTH").value_or("")).value_or(0);
            pending = true;
            continue;
        }
        // front() is safe: linesOf never yields an empty line.
        if (line.front() == '#' || !pending)
            continue;
        if (auto url = entryUrl(line, baseUrl); url && variants.size() < kMaxPlaylistEntries)
            variants.push_back({*url, bandwidth});
        // A rejected address also ends the wait, so the next address is not given this bandwidth.
        pending = false;
    }
    return variants;
}

// On equal distances the earlier variant wins; an empty list gives nothing. For a target of 96000,
// variants of 64000 and 128000 are both 32000 away, and the first listed is kept.
std::optional<HlsVariant> nearestVariant(const std::vector<HlsVariant>& variants,
                                         long bitsPerSecond) {
    // The distance in the unsigned type: a bandwidth as large or as negative
    // as a playlist may write cannot overflow it.
    const auto distance = [bitsPerSecond](long bandwidth) {
        const auto a = static_cast<unsigned long>(bandwidth);
        const auto b = static_cast<unsigned long>(bitsPerSecond);
        // The true difference is at most twice the largest long, which fits the unsigned range, so
        // the subtraction is exact.
        return bandwidth > bitsPerSecond ? a - b : b - a;
    };
    const HlsVariant* best = nullptr;
    for (const HlsVariant& v : variants) {
        if (!best || distance(v.bandwidth) < distance(best->bandwidth))
            best = &v;
    }
    if (!best)
        return std::nullopt;
    return *best;
}

// MEDIA-SEQUENCE is taken only once and only before the first segment. Every address line uses up
// a number even when its URL is refused, so later segments keep the server's numbering.
std::optional<HlsMediaPlaylist> parseHlsMedia(std::string_view body, std::string_view baseUrl) {
    HlsMediaPlaylist playlist;
    bool target = false;
    double pending = 0; // the duration of the #EXTINF awaiting its address
    std::int64_t sequence = 0;
    bool sequenceKnown = false;
    for (std::string_view line : linesOf(body)) {
        if (auto v = tagValue(line, "#EXT-X-TARGETDURATION")) {
            if (auto s = seconds(*v)) {
                playlist.targetSeconds = *s;
                target = true;
            }
        } else if (auto v = tagValue(line, "#EXT-X-MEDIA-SEQUENCE")) {
            if (!sequenceKnown && playlist.segments.empty()) {
                sequence = number<std::int64_t>(*v).value_or(0);
                sequenceKnown = true;
            }
        } else if (tagValue(line, "#EXT-X-ENDLIST")) {
            playlist.endList = true;
        } else if (auto v = tagValue(line, "#EXT-X-KEY")) {
            const std::string method = asciiLower(attribute(*v, "METHOD").value_or("NONE"));
            // Any method other than NONE (AES-128, SAMPLE-AES) leaves the playlist unsupported.
            if (method != "none")
                playlist.unsupported = true;
        } else if (auto v = tagValue(line, "#EXT-X-MAP")) {
            const auto uri = attribute(*v, "URI");
            const auto url = uri ? entryUrl(*uri, baseUrl) : std::nullopt;
            if (!url || attribute(*v, "BYTERANGE"))
                playlist.unsupported = true;
            else
                playlist.mapUrl = *url;
        } else if (tagValue(line, "#EXT-X-BYTERANGE")) {
            playlist.unsupported = true;
        } else if (auto v = tagValue(line, "#EXTINF")) {
            pending = seconds(*v).value_or(0);
        } else if (line.front() != '#') {
            if (auto url = entryUrl(line, baseUrl))
                playlist.segments.push_back({*url, pending, sequence});
            // No segment can follow the largest number in order.
            if (sequence == std::numeric_limits<std::int64_t>::max())
                break;
            // A segment's duration comes only from the EXTINF directly before it; the next address
            // starts again at 0.
            ++sequence;
            pending = 0;
        }
    }
    // Without a target duration the text is not taken for a media playlist.
    if (!target)
        return std::nullopt;
    // Only the newest kMaxHlsSegments are kept.
    if (playlist.segments.size() > kMaxHlsSegments)
        playlist.segments.erase(playlist.segments.begin(),
                                playlist.segments.end() -
                                    static_cast<std::ptrdiff_t>(kMaxHlsSegments));
    // With no segments, firstSequence is the MEDIA-SEQUENCE value, or 0 when none was given.
    playlist.firstSequence =
        playlist.segments.empty() ? sequence : playlist.segments.front().sequence;
    return playlist;
}

// pendingMap_ makes the init map the first thing next() returns.
HlsQueue::HlsQueue(const HlsMediaPlaylist& playlist)
    : map_(playlist.mapUrl), pendingMap_(playlist.mapUrl), targetSeconds_(playlist.targetSeconds),
      endList_(playlist.endList) {
    const auto& all = playlist.segments;
    std::size_t start = 0;
    // A live playlist starts kHlsLiveStartSegments from its end, close to the live edge; one with
    // ENDLIST plays from the first segment.
    if (!playlist.endList && all.size() > kHlsLiveStartSegments)
        start = all.size() - kHlsLiveStartSegments;
    queue_.assign(all.begin() + static_cast<std::ptrdiff_t>(start), all.end());
    // lastQueued_ is the newest number even when the start was skipped, so update() does not add
    // the skipped segments later.
    if (!all.empty())
        lastQueued_ = all.back().sequence;
}

bool HlsQueue::update(const HlsMediaPlaylist& playlist) {
    if (playlist.targetSeconds > 0)
        targetSeconds_ = playlist.targetSeconds;
    // ended is true only on the reload that first shows ENDLIST.
    const bool ended = playlist.endList && !endList_;
    endList_ = endList_ || playlist.endList;
    // A changed map address is fetched again before the next segment.
    if (playlist.mapUrl != map_) {
        map_ = playlist.mapUrl;
        pendingMap_ = map_;
    }
    // Fallen behind the window (the download was held back for long): what
    // the playlist no longer lists is gone from the server; go on from what
    // is still there.
    if (!playlist.segments.empty()) {
        const std::int64_t oldest = playlist.segments.front().sequence;
        std::erase_if(queue_, [&](const HlsSegment& s) { return s.sequence < oldest; });
    }
    bool added = false;
    // With lastQueued_ at 10 and a playlist of 8 to 12, only 11 and 12 are appended.
    for (const HlsSegment& segment : playlist.segments) {
        if (segment.sequence <= lastQueued_)
            continue;
        queue_.push_back(segment);
        lastQueued_ = segment.sequence;
        added = true;
    }
    if (queue_.size() > kMaxHlsSegments)
        queue_.erase(queue_.begin(), queue_.end() - static_cast<std::ptrdiff_t>(kMaxHlsSegments));
    // The result tells reloadDelayMs whether the playlist moved.
    return added || ended;
}

std::optional<HlsSegment> HlsQueue::next() {
    if (!pendingMap_.empty()) {
        // The map goes out as a segment with duration 0 and sequence -1.
        HlsSegment map{std::move(pendingMap_), 0, -1};
        pendingMap_.clear();
        return map;
    }
    if (queue_.empty())
        return std::nullopt;
    HlsSegment segment = std::move(queue_.front());
    queue_.erase(queue_.begin());
    return segment;
}

// A changed playlist is asked for again after one target duration, an unchanged one after half.
// With a target of 6 that is 6000 or 3000 ms; a target of 0 or 100 falls back to 5, giving 5000 or
// 2500 ms.
int HlsQueue::reloadDelayMs(bool changed) const {
    // A playlist without a sane target duration is asked again every few
    // seconds, never in a tight loop.
    const double target = targetSeconds_ >= 0.5 && targetSeconds_ <= 60 ? targetSeconds_ : 5;
    return static_cast<int>(std::lround((changed ? target : target / 2) * 1000));
}

} // namespace tolvane::engine
