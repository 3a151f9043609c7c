/*
 * Compares, sorts and shortens UTF-8 names with ICU. Equality goes through the NFC form, with
 * shortcuts for ASCII. Sorting has two orders: sort keys use the root locale, while display
 * comparison uses the default locale unless that is a POSIX one. Both get their collators from one
 * factory, so they treat digits, case and accents by the same settings, and each thread keeps its
 * own. A missing normalizer or collator throws, whereas a failure on a single text falls back to a
 * plainer result.
 */
#include "base/unicode_text.h"

#include <unicode/brkiter.h>
#include <unicode/coll.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <vector>

namespace velmora {
namespace {

// The cast matters where char is signed: a byte such as 0xC3 would be negative there and pass as
// less than 0x80.
bool isASCII(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// ICU owns this shared instance, so it is handed out by reference and must not be deleted.
const icu::Normalizer2& nfc() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || normalizer == nullptr) throw std::runtime_error("ICU NFC normalizer unavailable");
    return *normalizer;
}

std::unique_ptr<icu::Collator> makeCollator(const icu::Locale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
    if (U_FAILURE(status) || !collator) throw std::runtime_error("ICU collator unavailable");
    // Runs of digits compare as numbers, which puts "film 9" before "film 10". ICU calls do
    // nothing once status holds a failure, so the one check after the three settings covers them
    // all.
    collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    // Secondary strength: letter case does not order names, accents do.
    collator->setAttribute(UCOL_STRENGTH, UCOL_SECONDARY, status);
    // Lets a letter with a separate combining accent sort like the single accented character,
    // without normalizing the names first.
    collator->setAttribute(UCOL_NORMALIZATION_MODE, UCOL_ON, status);
    if (U_FAILURE(status)) throw std::runtime_error("ICU collator attributes refused");
    return collator;
}

// A collator is not safe for concurrent use: one per thread, cloned from one prototype.
// File names sort the same for every user, as file browsers show them: the root order.
icu::Collator& threadCollator() {
    // The language makes threads wait while the first one builds the prototype; later threads pay
    // only for a clone.
    static const std::unique_ptr<icu::Collator> prototype = makeCollator(icu::Locale::getRoot());
    thread_local const std::unique_ptr<icu::Collator> collator(prototype->clone());
    return *collator;
}

// Names shown in lists follow the user's language, read once per thread.
icu::Collator& threadDisplayCollator() {
    thread_local const std::unique_ptr<icu::Collator> collator =
        makeCollator(icu::Locale(displayCollationLocale(icu::Locale::getDefault().getName()).c_str()));
    return *collator;
}

// Invalid bytes become U+FFFD here, so a caller that must keep them has to check the text first.
icu::UnicodeString unicode(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

}  // namespace

std::string canonicalForm(std::string_view text) {
    // ASCII is already in NFC. Invalid text must leave here too: conversion would turn different
    // bad bytes into the same U+FFFD, and two distinct names would compare equal.
    if (isASCII(text) || !isValidUTF8(text)) return std::string(text);
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString normalized = nfc().normalize(unicode(text), status);
    if (U_FAILURE(status)) return std::string(text);
    std::string result;
    normalized.toUTF8String(result);
    return result;
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
    if (a == b) return true;
    // Both sides must be ASCII for this shortcut. The Kelvin sign U+212A, for one, normalizes to a
    // plain K, so a non-ASCII text can equal an ASCII one.
    if (isASCII(a) && isASCII(b)) return false;
    return canonicalForm(a) == canonicalForm(b);
}

std::string standardSortKey(std::string_view text) {
    std::string key;
    appendStandardSortKey(key, text);
    return key;
}

std::size_t appendStandardSortKey(std::string& keys, std::string_view text) {
    // UTF-16 needs no more units than UTF-8 has bytes, an invalid byte
    // included (it becomes U+FFFD, as UnicodeString::fromUTF8 makes it).
    thread_local std::vector<UChar> units;
    // The buffer stays with the thread and only grows, which saves an allocation per name. The
    // extra unit leaves room for a closing zero.
    if (units.size() < text.size() + 1) units.resize(text.size() + 1);
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    u_strFromUTF8WithSub(units.data(), static_cast<int32_t>(units.size()), &length, text.data(),
                         static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
    // A text that cannot be converted gets the key of an empty one.
    if (U_FAILURE(status)) length = 0;

    icu::Collator& collator = threadCollator();
    const std::size_t start = keys.size();
    // A first guess: a name of 10 bytes gets 64 bytes of room, one of 100 bytes gets 400.
    std::size_t room = std::max<std::size_t>(64, text.size() * 4);
    for (;;) {
        keys.resize(start + room);
        const int32_t needed = collator.getSortKey(
            units.data(), length, reinterpret_cast<uint8_t*>(keys.data() + start), static_cast<int32_t>(room));
        // ICU returns the full size of the key, its final zero included, even when it did not fit.
        // A second round with exactly that room therefore succeeds.
        if (needed <= static_cast<int32_t>(room)) {
            const std::size_t size = needed > 0 ? static_cast<std::size_t>(needed) - 1 : 0;  // without the final zero
            // Cuts off the unused room, so that the next key starts right after this one.
            keys.resize(start + size);
            return size;
        }
        room = static_cast<std::size_t>(needed);
    }
}

int compareForDisplay(std::string_view a, std::string_view b) {
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult result =
        threadDisplayCollator().compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                            icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
    // Byte order still gives the caller a usable sign when ICU fails.
    if (U_FAILURE(status)) return a.compare(b);
    return static_cast<int>(result);
}

std::string displayCollationLocale(std::string_view defaultLocale) {
    // ICU reads LANG=C or POSIX (and an unset one) as en_US_POSIX.
    const icu::Locale locale(std::string(defaultLocale).c_str());
    // "en_US_POSIX" has the variant POSIX and gives the empty name, while "de_DE" comes back as it
    // is.
    if (locale.isBogus() || std::string_view(locale.getVariant()) == "POSIX") return {};
    return locale.getName();
}

std::string prefixWithinBytes(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return std::string(text);
    std::size_t end = maxBytes;
    // Step back over continuation bytes so no character is split.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return std::string(text.substr(0, end));
}

std::string prefixCharacters(std::string_view text, std::size_t count) {
    const icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) return std::string(text);
    characters->setText(unicode);
    // Boundaries are counted in UTF-16 units, not in bytes, so the cut below is made on the
    // converted text. With a count of 0, end stays 0 and the result is empty.
    int32_t end = characters->first();
    for (std::size_t taken = 0; taken < count; ++taken) {
        const int32_t next = characters->next();
        // The text has fewer characters than asked for: its own bytes come back, not the converted
        // ones.
        if (next == icu::BreakIterator::DONE) return std::string(text);
        end = next;
    }
    std::string prefix;
    unicode.tempSubString(0, end).toUTF8String(prefix);
    return prefix;
}

}  // namespace velmora
