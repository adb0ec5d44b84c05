// Match ids that carry their match, sealed with HMAC-SHA-256.
#include "server/match_id.h"

#include "common/base_exception.h"
#include "common/text_utils.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <limits>
#include <utility>

namespace korvex::server {

namespace {

constexpr std::uint8_t id_version = 1;
// Half of HMAC-SHA-256: 128 bits leave forging an id as hard as guessing the random ids of old.
constexpr std::size_t tag_size = 16;
// Lines past this cannot be indexed (the snippet packing keeps 28 bits), so no stretch reaches it.
constexpr std::uint64_t line_limit = 1u << 28;

using stretch = std::pair<std::uint32_t, std::uint32_t>;  // first and last line

void put_number(std::string& out, std::uint64_t value) {
    while (value >= 0x80) {
        out += static_cast<char>((value & 0x7F) | 0x80);
        value >>= 7;
    }
    out += static_cast<char>(value);
}

// Reads what put_number wrote; nothing when the bytes end early or run too long.
std::optional<std::uint64_t> take_number(const std::string& in, std::size_t& at) {
    std::uint64_t value = 0;
    for (int shift = 0; shift < 64 && at < in.size(); shift += 7) {
        const auto byte = static_cast<std::uint8_t>(in[at++]);
        value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
        if ((byte & 0x80) == 0) return value;
    }
    return std::nullopt;
}

std::vector<stretch> stretches_of(const std::vector<std::uint32_t>& lines) {
    std::vector<stretch> stretches;
    for (const std::uint32_t line : lines) {
        if (!stretches.empty() && line <= stretches.back().second + 1) {
            stretches.back().second = std::max(stretches.back().second, line);
        } else {
            stretches.emplace_back(line, line);
        }
    }
    return stretches;
}

// Joins neighbours across the shortest gaps until at most `limit` stretches remain: the lines
// marked stay a superset of the lines matched, and each join adds the fewest lines it can.
void join_shortest_gaps(std::vector<stretch>& stretches, std::size_t limit) {
    if (stretches.size() <= limit) return;
    std::vector<std::uint32_t> gaps;
    for (std::size_t i = 1; i < stretches.size(); ++i) {
        gaps.push_back(stretches[i].first - stretches[i - 1].second);
    }
    // The gap length at which joining stops; ties at that length join left to right.
    const std::size_t joins = stretches.size() - limit;
    std::vector<std::uint32_t> sorted = gaps;
    std::nth_element(sorted.begin(), sorted.begin() + (joins - 1), sorted.end());
    const std::uint32_t threshold = sorted[joins - 1];
    std::size_t below = 0;
    for (const std::uint32_t gap : gaps) below += gap < threshold ? 1 : 0;
    std::size_t ties = joins - below;
    std::vector<stretch> joined{stretches.front()};
    for (std::size_t i = 1; i < stretches.size(); ++i) {
        const std::uint32_t gap = gaps[i - 1];
        const bool join = gap < threshold || (gap == threshold && ties > 0);
        if (gap == threshold && join) --ties;
        if (join) {
            joined.back().second = stretches[i].second;
        } else {
            joined.push_back(stretches[i]);
        }
    }
    stretches = std::move(joined);
}

}  // namespace

match_ids::match_ids(std::string key, std::chrono::seconds max_age)
    : key_(std::move(key)), max_age_(max_age) {
    if (key_.size() < 32) throw base_exception("the match id key is shorter than 32 bytes");
}

std::int64_t match_ids::now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string match_ids::seal(const std::string& payload) const {
    unsigned char tag[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (HMAC(EVP_sha256(), key_.data(), static_cast<int>(key_.size()),
             reinterpret_cast<const unsigned char*>(payload.data()), payload.size(), tag,
             &size) == nullptr) {
        throw base_exception("cannot seal a match id");
    }
    return std::string(reinterpret_cast<const char*>(tag), tag_size);
}

std::string match_ids::make(const recent_match& match, std::int64_t made_at) const {
    std::vector<stretch> stretches;
    if (!match.full) stretches = stretches_of(match.lines);
    join_shortest_gaps(stretches, max_stretches);

    std::string payload(1, static_cast<char>(id_version));
    put_number(payload, static_cast<std::uint64_t>(match.account));
    put_number(payload, static_cast<std::uint64_t>(match.file));
    put_number(payload, static_cast<std::uint64_t>(made_at + max_age_.count()));
    payload += match.full ? '\1' : '\0';
    put_number(payload, stretches.size());
    std::uint32_t previous_end = 0;
    for (const auto& [first, last] : stretches) {
        put_number(payload, first - previous_end);
        put_number(payload, last - first);
        previous_end = last;
    }
    payload += seal(payload);
    return text_utils::to_hex(reinterpret_cast<const std::uint8_t*>(payload.data()),
                              payload.size());
}

std::optional<recent_match> match_ids::open(const std::string& id, std::int64_t account,
                                            std::int64_t at) const {
    if (id.size() > max_id_size || id.size() % 2 != 0 || id.size() < 2 * (tag_size + 1)) {
        return std::nullopt;
    }
    std::string bytes;
    try {
        const byte_vector decoded = text_utils::from_hex(id);
        bytes.assign(decoded.begin(), decoded.end());
    } catch (const std::exception&) {
        return std::nullopt;
    }
    const std::string payload = bytes.substr(0, bytes.size() - tag_size);
    const std::string expected = seal(payload);
    if (CRYPTO_memcmp(expected.data(), bytes.data() + payload.size(), tag_size) != 0) {
        return std::nullopt;
    }
    // Sealed by this key, so written by make(); the checks below guard against a key shared
    // with a later version of the layout.
    std::size_t at_byte = 1;
    if (payload[0] != static_cast<char>(id_version)) return std::nullopt;
    const auto owner = take_number(payload, at_byte);
    const auto file = take_number(payload, at_byte);
    const auto expiry = take_number(payload, at_byte);
    if (!owner || !file || !expiry || at_byte >= payload.size()) return std::nullopt;
    if (static_cast<std::int64_t>(*owner) != account) return std::nullopt;
    if (static_cast<std::int64_t>(*expiry) < at) return std::nullopt;
    recent_match match{account, static_cast<std::int64_t>(*file), payload[at_byte++] == '\1', {}};
    const auto count = take_number(payload, at_byte);
    if (!count || *count > max_stretches) return std::nullopt;
    std::uint64_t previous_end = 0;
    for (std::uint64_t i = 0; i < *count; ++i) {
        const auto gap = take_number(payload, at_byte);
        const auto length = take_number(payload, at_byte);
        if (!gap || !length) return std::nullopt;
        const std::uint64_t first = previous_end + *gap;
        const std::uint64_t last = first + *length;
        if (last >= line_limit) return std::nullopt;
        for (std::uint64_t line = first; line <= last; ++line) {
            match.lines.push_back(static_cast<std::uint32_t>(line));
        }
        previous_end = last;
    }
    if (at_byte != payload.size()) return std::nullopt;
    return match;
}

}  // namespace korvex::server
