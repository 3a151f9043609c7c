/*
 * Turns a probe outcome into a compact byte string and back. visitFields walks a record in a fixed
 * order and hands each field to a Writer or a Reader, whose call operators are chosen by the
 * field's type. No field names or type marks are stored, so the order alone gives the bytes their
 * meaning. Texts are replaced by numbers into the packer's table, which is why packed bytes can be
 * read only with the packer that made them.
 */
#include "media/packed_outcome.h"

#include <concepts>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <vector>

namespace velmora {
namespace {

// Ignoring const lets one field list serve both sides: the Writer passes const records, the Reader
// ones it fills.
template <typename T, typename Plain>
concept Same = std::same_as<std::remove_const_t<T>, Plain>;

// Each record's fields in one list, shared by packing and unpacking, so the two never disagree.
template <typename F, Same<MediaInfo::Video> V>
void visitFields(F& field, V& video) {
    field(video.index), field(video.codec), field(video.profile), field(video.width), field(video.height);
    field(video.fps), field(video.pixFmt), field(video.bitDepth), field(video.colorTransfer);
    field(video.colorPrimaries), field(video.colorSpace), field(video.fieldOrder), field(video.rotation);
    field(video.bitRate);
}

template <typename F, Same<MediaInfo::Audio> A>
void visitFields(F& field, A& audio) {
    field(audio.index), field(audio.codec), field(audio.profile), field(audio.channels), field(audio.language);
    field(audio.title), field(audio.isDefault), field(audio.bitRate);
}

template <typename F, Same<MediaInfo::Subtitle> S>
void visitFields(F& field, S& subtitle) {
    field(subtitle.index), field(subtitle.codec), field(subtitle.language), field(subtitle.title);
    field(subtitle.isDefault), field(subtitle.isForced), field(subtitle.isHearingImpaired);
}

template <typename F, Same<MediaInfo> M>
void visitFields(F& field, M& info) {
    field(info.formatName), field(info.duration), field(info.bitRate), field(info.video), field(info.audio);
    field(info.subtitles);
}

template <typename F, Same<ProbeOutcome> O>
void visitFields(F& field, O& outcome) {
    field(outcome.info), field(outcome.verdict.kind), field(outcome.verdict.text), field(outcome.trace);
}

// A record that gains a field must gain it in its list above too, or the
// probe cache would silently drop it; these sizes make the compiler say so.
static_assert(sizeof(MediaInfo::Video) == 336, "add the new field to visitFields");
// The sizes also depend on how the standard library lays out strings, vectors and optionals, so a
// different library or ABI can trip these checks with no field added.
static_assert(sizeof(MediaInfo::Audio) == 192, "add the new field to visitFields");
static_assert(sizeof(MediaInfo::Subtitle) == 128, "add the new field to visitFields");
static_assert(sizeof(MediaInfo) == 456, "add the new field to visitFields");
static_assert(sizeof(ProbeOutcome) == 536, "add the new field to visitFields");

// Appends to `out`; both members are references, so the string and the intern function must
// outlive the Writer.
template <typename Intern>
struct Writer {
    std::string& out;
    Intern& intern;

    // Seven bits per byte, lowest first, with the high bit set while more follow: 300 becomes AC
    // 02, and values below 128 take one byte.
    void unsignedNumber(std::uint64_t value) {
        while (value >= 0x80) {
            out += static_cast<char>((value & 0x7f) | 0x80);
            value >>= 7;
        }
        out += static_cast<char>(value);
    }
    void operator()(const std::int64_t& value) {
        const auto bits = static_cast<std::uint64_t>(value);
        // Zigzag coding puts the sign in the lowest bit so that small negative numbers stay short:
        // 0, -1, 1, -2 become 0, 1, 2, 3.
        unsignedNumber((bits << 1) ^ (value < 0 ? ~std::uint64_t{0} : 0));
    }
    void operator()(const double& value) {
        char bytes[sizeof value];
        // The raw bytes keep the value exact, in the machine's own byte order.
        std::memcpy(bytes, &value, sizeof value);
        out.append(bytes, sizeof value);
    }
    void operator()(const bool& value) { out += value ? '\1' : '\0'; }
    void operator()(const Verdict::Kind& kind) { out += static_cast<char>(kind); }
    void operator()(const std::string& text) { unsignedNumber(intern(text)); }
    template <typename T>
    void operator()(const std::optional<T>& value) {
        (*this)(value.has_value());
        if (value) (*this)(*value);
    }
    template <typename T>
    void operator()(const std::vector<T>& items) {
        unsignedNumber(items.size());
        for (const T& item : items) (*this)(item);
    }
    // Strings, optionals and vectors are classes too, but their own overloads are more specific
    // and win; this one takes the records that have a visitFields list.
    template <typename T>
    requires std::is_class_v<T>
    void operator()(const T& record) { visitFields(*this, record); }
};

// Mirrors Writer overload by overload. `in` shrinks from the front as bytes are consumed, so what
// is left is always the unread part.
struct Reader {
    std::string_view in;
    const std::deque<std::string>& texts;

    char byte() {
        if (in.empty()) throw std::logic_error("a packed probe outcome ends early");
        const char value = in.front();
        in.remove_prefix(1);
        return value;
    }
    std::uint64_t unsignedNumber() {
        std::uint64_t value = 0;
        // Ten bytes at most, at shifts 0 to 63; if the tenth still announces another, the number
        // is refused.
        for (int shift = 0; shift < 64; shift += 7) {
            const auto part = static_cast<unsigned char>(byte());
            value |= static_cast<std::uint64_t>(part & 0x7f) << shift;
            if (!(part & 0x80)) return value;
        }
        throw std::logic_error("a packed probe outcome holds a bad number");
    }
    void operator()(std::int64_t& value) {
        const std::uint64_t bits = unsignedNumber();
        // Undoes the zigzag: the second operand is all ones for an odd number and zero for an even
        // one, so 5 gives 2 with its bits flipped, which is -3.
        value = static_cast<std::int64_t>((bits >> 1) ^ (~(bits & 1) + 1));
    }
    void operator()(double& value) {
        if (in.size() < sizeof value) throw std::logic_error("a packed probe outcome ends early");
        std::memcpy(&value, in.data(), sizeof value);
        in.remove_prefix(sizeof value);
    }
    void operator()(bool& value) { value = byte() != 0; }
    void operator()(Verdict::Kind& kind) { kind = static_cast<Verdict::Kind>(byte()); }
    void operator()(std::string& text) {
        const std::uint64_t id = unsignedNumber();
        // Checked before indexing, because a deque's operator[] does no check of its own.
        if (id >= texts.size()) throw std::logic_error("a packed probe outcome names an unknown text");
        text = texts[id];
    }
    template <typename T>
    void operator()(std::optional<T>& value) {
        bool present = false;
        (*this)(present);
        if (!present) {
            value.reset();
            return;
        }
        (*this)(value.emplace());
    }
    template <typename T>
    void operator()(std::vector<T>& items) {
        const std::uint64_t count = unsignedNumber();
        // An item takes at least one byte, so a count above the bytes left cannot be right;
        // refusing it here avoids a huge resize.
        if (count > in.size()) throw std::logic_error("a packed probe outcome holds a bad count");
        items.resize(count);
        for (T& item : items) (*this)(item);
    }
    template <typename T>
    requires std::is_class_v<T>
    void operator()(T& record) { visitFields(*this, record); }
};

}  // namespace

// The id is the text's index in texts_, taken before the text is added. The map key must view the
// stored copy that emplace_back returns, since the argument may not live as long as the packer.
std::uint32_t OutcomePacker::textID(const std::string& text) {
    if (const auto known = ids_.find(text); known != ids_.end()) return known->second;
    const auto id = static_cast<std::uint32_t>(texts_.size());
    ids_.emplace(texts_.emplace_back(text), id);
    return id;
}

std::string OutcomePacker::pack(const ProbeOutcome& outcome) {
    std::string packed;
    auto intern = [this](const std::string& text) { return textID(text); };
    Writer<decltype(intern)> writer{packed, intern};
    writer(outcome);
    // Asks to release the spare capacity left by appending, as packed outcomes are meant to be
    // kept in large numbers.
    packed.shrink_to_fit();
    return packed;
}

// Const because it only looks texts up; a failed read throws std::logic_error and no partly filled
// outcome is returned.
ProbeOutcome OutcomePacker::unpack(std::string_view packed) const {
    ProbeOutcome outcome;
    Reader reader{packed, texts_};
    reader(outcome);
    return outcome;
}

}  // namespace velmora
