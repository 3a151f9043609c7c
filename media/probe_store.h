#pragma once

// The probe cache's file, "probe-cache.json": {"card": probeCard(), "entries":
// {path: {"size", "modified", "outcome"}}}. A store written under other rules
// reads as empty; one that does not read is kept aside as NAME.unreadable and
// logged; a bad entry costs only itself (the file is kept aside the same way).

#include <nlohmann/json.hpp>

#include <climits>
#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>

#include "media/packed_outcome.h"

namespace velmora {

// An entry as the cache keeps it: the answer packed (a large library holds
// hundreds of thousands), unpacked for each question that reads it; beside
// it what a listing shows, so listings need not unpack it.
struct StoredEntry {
    static constexpr std::uint32_t noSummary = UINT32_MAX;

    StoredEntry(std::int64_t size, double modified, const ProbeOutcome& outcome, OutcomePacker& packer)
        : size(size), modified(modified), packed(packer.pack(outcome)), kind(outcome.verdict.kind) {}

    std::int64_t size = 0;
    double modified = 0;
    std::string packed;
    Verdict::Kind kind;
    // The summary line's text in the packer; made at the first listing that shows it.
    std::uint32_t summary = noSummary;
};

using EntryMap = std::unordered_map<std::string, StoredEntry>;

nlohmann::json entryJSON(const StoredEntry& entry, const OutcomePacker& packer);
// Throws json_fields' error for a missing or mistyped key.
StoredEntry entryFromJSON(const nlohmann::json& json, OutcomePacker& packer);

// The entries of the store at `file`; empty when it is missing or stale.
EntryMap loadEntries(const std::filesystem::path& file, OutcomePacker& packer);
// The store's text for `entries`.
std::string storeText(const EntryMap& entries, const OutcomePacker& packer);

// A gone file loses its entry, unless its whole folder is gone too: an
// unmounted drive comes back with the same files.
bool isVanished(const std::string& path);

}  // namespace velmora
