/*
 * Keeps the paired Apple TVs as one JSON array in a secret store and decides from that list
 * whether a link still needs pairing. TVPairings reads and writes the list as a whole; the free
 * functions take a list and return an answer or a changed copy, so a change means reading, editing
 * and writing back. A fingerprint identifies the TV at the other end of a link, while name and
 * host only hint at it, which is why the searches treat them differently.
 */
#include "tv/tv_pairings.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <exception>

#include "base/json_fields.h"
#include "base/log.h"
#include "base/stored_file.h"

namespace velmora {
namespace {

// Throws JSONReadError when a field doesn't read, which decodePairings turns into one skipped
// entry.
TVPairingRecord recordOf(const nlohmann::json& entry) {
    TVPairingRecord record;
    json_fields::required(entry, "fingerprint", record.fingerprint);
    json_fields::required(entry, "name", record.name);
    json_fields::required(entry, "host", record.host);
    return record;
}

std::string textOf(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace

std::string encodePairings(const std::vector<TVPairingRecord>& records) {
    // Keys in the record's order, as the list has always been written.
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& record : records)
        list.push_back({{"fingerprint", record.fingerprint}, {"name", record.name}, {"host", record.host}});
    return list.dump();
}

// Reads as much as it can. Text that doesn't parse or is no array gives no records; a single bad
// entry is skipped and the others kept. Of three entries with the second unreadable, two records
// come back with `complete` false, and `problem` holds the last error met.
DecodedPairings decodePairings(const std::string& text) {
    DecodedPairings decoded;
    if (text.empty()) return decoded;
    nlohmann::json list;
    try {
        list = parseStoredJSON(text);
    } catch (const std::exception& error) {
        return {{}, false, error.what()};
    }
    if (!list.is_array()) return {{}, false, "expected an array"};
    for (const auto& entry : list) {
        try {
            decoded.records.push_back(recordOf(entry));
        } catch (const JSONReadError& error) {
            decoded.complete = false;
            decoded.problem = error.what();
        }
    }
    return decoded;
}

// Gives the readable records only and doesn't touch the store; write() is what preserves the rest.
// An error from the store passes to the caller.
std::vector<TVPairingRecord> TVPairings::read() {
    const auto bytes = store_->find(tvPairingsService, tvPairingsAccount);
    if (!bytes) return {};
    return decodePairings(textOf(*bytes)).records;
}

void TVPairings::write(const std::vector<TVPairingRecord>& records) {
    // Encoded before the store is touched: a name that isn't valid UTF-8 makes the dump throw to
    // the caller with the old list still in place.
    const std::string text = encodePairings(records);
    try {
        // What did not read is kept under another account before the list is replaced.
        if (const auto old = store_->find(tvPairingsService, tvPairingsAccount)) {
            const auto decoded = decodePairings(textOf(*old));
            if (!decoded.complete) {
                // This must come before removeAll. If the copy can't be made, the exception skips
                // the removal and the old list stays.
                const std::string kept = addUnreadableCopy(*store_, tvPairingsService, tvPairingsAccount,
                                                           std::string(tvPairingsLabel) + " (unreadable)", *old,
                                                           std::chrono::system_clock::now());
                remoteLog().error(
                    "The list of paired Apple TVs didn't read back (%{public}s); kept it as the item "
                    "%{public}s",
                    decoded.problem, kept);
            }
        }
        store_->removeAll(tvPairingsService, tvPairingsAccount);
        store_->add(tvPairingsService, tvPairingsAccount, tvPairingsLabel,
                    std::vector<std::uint8_t>(text.begin(), text.end()));
    } catch (const std::exception& error) {
        remoteLog().error("Couldn't store the list of paired Apple TVs: %{public}s", std::string(error.what()));
    }
}

std::optional<TVPairingRecord> findPairingByFingerprint(const std::vector<TVPairingRecord>& records,
                                                        const std::string& fingerprint) {
    const auto found = std::find_if(records.begin(), records.end(),
                                    [&](const TVPairingRecord& record) { return record.fingerprint == fingerprint; });
    if (found == records.end()) return std::nullopt;
    return *found;
}

std::optional<TVPairingRecord> findReplacedPairing(const std::vector<TVPairingRecord>& records, const AppleTV& tv,
                                                   const std::string& fingerprint) {
    // Matching by name or host is deliberately loose in effect: a TV called "Den" that moved to
    // another address with a new key is still recognised. The result only chooses the reason
    // shown; what gets removed on pairing is chosen by the caller of rememberPairing.
    const auto found = std::find_if(records.begin(), records.end(), [&](const TVPairingRecord& record) {
        return record.fingerprint != fingerprint && (record.name == tv.name || record.host == tv.host);
    });
    if (found == records.end()) return std::nullopt;
    return *found;
}

std::optional<TVPairingNeed> pairingDecision(const std::vector<TVPairingRecord>& records, const AppleTV& tv,
                                             const std::string& fingerprint, const LinkHeader& hello) {
    // A hello that doesn't say counts as asking for a PIN.
    const bool pinRequired = hello.pinRequired.value_or(true);
    if (findPairingByFingerprint(records, fingerprint)) {
        // Both sides must agree. A stored fingerprint with `paired` false or absent means the TV
        // no longer knows this computer.
        if (hello.paired == true) return std::nullopt;
        return TVPairingNeed{TVPairingNeed::Reason::forgotten, pinRequired};
    }
    if (findReplacedPairing(records, tv, fingerprint))
        return TVPairingNeed{TVPairingNeed::Reason::newIdentity, pinRequired};
    return TVPairingNeed{TVPairingNeed::Reason::first, pinRequired};
}

std::vector<TVPairingRecord> rememberPairing(std::vector<TVPairingRecord> records, const TVPairingRecord& record,
                                             const std::optional<TVPairingRecord>& replaced) {
    // Dropping the same fingerprint keeps one record per key, so pairing again refreshes name and
    // host. With A and B stored, remembering C in place of A leaves B, C.
    std::erase_if(records, [&](const TVPairingRecord& kept) {
        return kept.fingerprint == record.fingerprint || (replaced && kept.fingerprint == replaced->fingerprint);
    });
    records.push_back(record);
    return records;
}

std::vector<TVPairingRecord> forgetPairing(std::vector<TVPairingRecord> records, const AppleTV& tv,
                                           const std::optional<std::string>& linkFingerprint) {
    // Any one match is enough, so one call may remove several records, including that of another
    // TV with the same name.
    std::erase_if(records, [&](const TVPairingRecord& record) {
        return record.name == tv.name || record.host == tv.host ||
               (linkFingerprint && record.fingerprint == *linkFingerprint);
    });
    return records;
}

// Needs no link and so no fingerprint: a matching name or host is enough, even if the TV's key has
// changed since.
bool hasPairing(const std::vector<TVPairingRecord>& records, const AppleTV& tv) {
    return std::any_of(records.begin(), records.end(),
                       [&](const TVPairingRecord& record) { return record.name == tv.name || record.host == tv.host; });
}

}  // namespace velmora
