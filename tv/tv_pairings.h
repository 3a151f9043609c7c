#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/secret_store.h"
#include "tv/apple_tv.h"
#include "tv/link_frame.h"
#include "tv/tv_links.h"

namespace velmora {

// The Apple TVs this computer is paired with, each known by the key fingerprint of its
// link key, kept as one item of the secret store: a compact JSON array of
// {"fingerprint", "name", "host"}.
//
// Reading never fails for the stored value: entries that do not read are skipped and
// the others kept. Whatever did not read is first copied to a new item
// "pairings.unreadable-YYYYMMDD-HHMMSS" (and logged; the five newest are kept), so the
// next write loses nothing. A store that
// refuses its item file throws SecretStoreError on reading; failed writes are logged and
// not reported, the stored list staying as it was.
struct TVPairingRecord {
    std::string fingerprint;
    std::string name;
    std::string host;

    bool operator==(const TVPairingRecord&) const = default;
};

inline constexpr const char* tvPairingsService = "eu.vexo.VelmoraCompanion.tv-keys";
inline constexpr const char* tvPairingsAccount = "pairings";
inline constexpr const char* tvPairingsLabel = "Velmora Companion: paired Apple TVs";

class TVPairings {
public:
    explicit TVPairings(std::shared_ptr<SecretStore> store) : store_(std::move(store)) {}

    std::vector<TVPairingRecord> read();
    void write(const std::vector<TVPairingRecord>& records);

private:
    std::shared_ptr<SecretStore> store_;
};

// The list's stored form. `decode` keeps the entries that read; `complete` tells
// whether all of it read.
std::string encodePairings(const std::vector<TVPairingRecord>& records);
struct DecodedPairings {
    std::vector<TVPairingRecord> records;
    bool complete = true;
    std::string problem;  // why not, for the log
};
DecodedPairings decodePairings(const std::string& text);

// The first record of this key.
std::optional<TVPairingRecord> findPairingByFingerprint(const std::vector<TVPairingRecord>& records,
                                                        const std::string& fingerprint);
// The first record of another key whose name is the TV's name or whose host is its host:
// the TV's key seems to have changed.
std::optional<TVPairingRecord> findReplacedPairing(const std::vector<TVPairingRecord>& records, const AppleTV& tv,
                                                   const std::string& fingerprint);
// What stands between a link of key `fingerprint` whose hello was `hello` and requests;
// nothing when they may go.
std::optional<TVPairingNeed> pairingDecision(const std::vector<TVPairingRecord>& records, const AppleTV& tv,
                                             const std::string& fingerprint, const LinkHeader& hello);
// The list after pairing: one record per key, `record` last, and `replaced` gone. The
// caller passes as `replaced` only a record of the TV's own host: a record that matched
// by name alone may be another TV of the same name.
std::vector<TVPairingRecord> rememberPairing(std::vector<TVPairingRecord> records, const TVPairingRecord& record,
                                             const std::optional<TVPairingRecord>& replaced);
// The list without the TV's records: those of its name or its host and, when its link
// is known, those of its link's key (a TV renamed and readdressed since pairing).
std::vector<TVPairingRecord> forgetPairing(std::vector<TVPairingRecord> records, const AppleTV& tv,
                                           const std::optional<std::string>& linkFingerprint);
// A record of the TV's name or host exists.
bool hasPairing(const std::vector<TVPairingRecord>& records, const AppleTV& tv);

}  // namespace velmora
