/*
 * Makes the language codes of tracks uniform and finds readable names for them with ICU.
 * trackDisplayName ties it together: a title that is not blank wins, else the language goes
 * through normalizeLanguageCode and languageDisplayName, and the fallback is used when either
 * gives nothing. The code tables are built on first use and then kept.
 */
#include "transcode/language_names.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <map>

#include "base/ascii_case.h"

namespace velmora {
namespace {

// ISO 639-2 bibliographic codes with their terminology twins, which the
// locale database knows.
const std::map<std::string, std::string, std::less<>>& terminologyCodes() {
    static const std::map<std::string, std::string, std::less<>> table{
        {"alb", "sqi"}, {"arm", "hye"}, {"baq", "eus"}, {"bur", "mya"}, {"chi", "zho"}, {"cze", "ces"}, {"dut", "nld"},
        {"fre", "fra"}, {"geo", "kat"}, {"ger", "deu"}, {"gre", "ell"}, {"ice", "isl"}, {"mac", "mkd"}, {"mao", "mri"},
        {"may", "msa"}, {"per", "fas"}, {"rum", "ron"}, {"slo", "slk"}, {"tib", "bod"}, {"wel", "cym"},
    };
    return table;
}

// Three-letter code to the two-letter code of the same language, for every
// language that ISO 639-1 names.
const std::map<std::string, std::string, std::less<>>& twoLetterCodes() {
    static const std::map<std::string, std::string, std::less<>> table = [] {
        std::map<std::string, std::string, std::less<>> codes;
        for (const char* const* code = icu::Locale::getISOLanguages(); *code; ++code) {
            const std::string twoLetter = *code;
            // ICU also lists languages that only have a three-letter code; they stay out of the
            // table and so keep that code.
            if (twoLetter.size() != 2) continue;
            const std::string threeLetter = icu::Locale(twoLetter.c_str()).getISO3Language();
            if (!threeLetter.empty()) codes.emplace(threeLetter, twoLetter);
        }
        return codes;
    }();
    return table;
}

}  // namespace

std::optional<std::string> normalizeLanguageCode(const std::optional<std::string>& language) {
    if (!language) return std::nullopt;
    std::string code = asciiLowercased(*language);
    if (code.empty() || code == "und") return std::nullopt;
    // Done before ICU sees the code: "ger" becomes "deu" here, and the lookup at the end turns
    // that into "de".
    if (const auto found = terminologyCodes().find(code); found != terminologyCodes().end()) code = found->second;
    for (char& character : code) {
        // ICU writes locale names with underscores: "en-US" arrives here as "en-us", becomes
        // "en_us" and yields the language "en".
        if (character == '-') character = '_';
    }
    const icu::Locale locale = icu::Locale::createFromName(code.c_str());
    if (locale.isBogus()) return std::nullopt;
    std::string subtag = locale.getLanguage();
    if (subtag.empty()) return std::nullopt;
    if (const auto found = twoLetterCodes().find(subtag); found != twoLetterCodes().end()) return found->second;
    return subtag;
}

std::optional<std::string> languageDisplayName(std::string_view normalizedCode) {
    const std::string code(normalizedCode);
    icu::UnicodeString name;
    icu::Locale(code.c_str()).getDisplayLanguage(icu::Locale::getDefault(), name);
    std::string text;
    name.toUTF8String(text);
    // Without a name the database hands the code back.
    if (text.empty() || asciiLowercased(text) == asciiLowercased(code)) return std::nullopt;
    // Works on whole code points, as a character outside the basic plane takes two UTF-16 units
    // and must not be split.
    const UChar32 first = name.char32At(0);
    icu::UnicodeString capitalised(u_toupper(first));
    // Index of the second character: 1 as a rule, 2 when the first takes two units.
    const std::int32_t rest = name.moveIndex32(0, 1);
    capitalised.append(name, rest, name.length() - rest);
    text.clear();
    capitalised.toUTF8String(text);
    return text;
}

bool isNonBlankTitle(std::string_view text) { return text.find_first_not_of(" \t") != std::string_view::npos; }

std::string trackDisplayName(const std::optional<std::string>& title, const std::optional<std::string>& language,
                             std::string_view fallback) {
    if (title && isNonBlankTitle(*title)) return *title;
    if (const auto code = normalizeLanguageCode(language)) {
        if (auto name = languageDisplayName(*code)) return *name;
    }
    return std::string(fallback);
}

}  // namespace velmora
