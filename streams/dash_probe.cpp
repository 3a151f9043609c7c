/*
 * Fetches the init segment and first media segment of one representation, joins them in a
 * temporary file and reads what ffprobe says about it. Each stage adds to one result, so a failure
 * returns what was learned up to then, and facts are set only when every stage succeeds. An
 * encrypted init segment ends the work before any media is fetched. The temporary file belongs to
 * a scope object that must outlive the ffprobe run, because its destructor unlinks the path
 * ffprobe reads.
 */
#include "streams/dash_probe.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "base/process_runner.h"
#include "base/unique_fd.h"
#include "media/mp4_sample_entry.h"
#include "media/video_facts.h"
#include "streams/dash_segments.h"

namespace velmora {
namespace {

ByteView bytesOf(const std::string& bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

// Common Encryption replaces the codec's own sample entry type with "encv" or "enca". Bytes in
// which no sample entry is found count as unencrypted.
bool isEncryptedEntry(const std::string& init) {
    const auto entry = sampleEntryType(bytesOf(init));
    return entry && (entry->type == "encv" || entry->type == "enca");
}

// One write may take fewer bytes than asked, so the loop drops what was accepted and offers the
// rest.
bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        // Zero counts as failure too; retrying it could loop forever.
        if (written <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// A file only this user can read, made fresh (never an existing name or a
// link planted there), removed when this goes out of scope on every path.
class ProbeFile {
public:
    ProbeFile() {
        // mkstemps overwrites the six X's in place, so it needs a mutable string; the 4 below is
        // the length of ".mp4".
        std::string pattern = (dashProbeFolder() / "dash-probe-XXXXXX.mp4").string();
        // mkstemps opens with O_CREAT | O_EXCL and mode 0600.
        const int fd = ::mkstemps(pattern.data(), 4);
        // An empty path_ marks the failure: write() then refuses and the destructor unlinks
        // nothing.
        if (fd < 0) return;
        fd_ = UniqueFd(fd);
        path_ = pattern;
    }
    ~ProbeFile() {
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    ProbeFile(const ProbeFile&) = delete;
    ProbeFile& operator=(const ProbeFile&) = delete;

    // Concatenates init and media bytes, which together form a fragmented MP4. One call only: the
    // descriptor is given up afterwards, even on failure.
    bool write(const std::string& first, const std::string& second) {
        if (path_.empty()) return false;
        const bool written = writeAll(fd_.get(), first) && writeAll(fd_.get(), second);
        fd_ = UniqueFd();
        return written;
    }
    const std::filesystem::path& path() const { return path_; }

private:
    UniqueFd fd_;
    std::filesystem::path path_;
};

}  // namespace

std::filesystem::path dashProbeFolder() {
    std::error_code error;
    auto folder = std::filesystem::temp_directory_path(error);
    return error ? std::filesystem::path("/tmp") : folder;
}

boost::asio::awaitable<DASHProbedVideo> probeVideo(DASHManifest::Representation representation,
                                                   DASHManifest::Period period, DASHManifest manifest,
                                                   FFmpegTools tools, DASHFetcher fetcher, double now,
                                                   ProbeToolRunner runProbe) {
    ResolvedSegments resolved;
    try {
        resolved = resolveSegments(manifest, representation, period, now);
    } catch (const std::exception&) {
        co_return DASHProbedVideo{};
    }
    if (resolved.segments.empty()) co_return DASHProbedVideo{};
    const DASHSegment first = resolved.segments.front();

    DASHProbedVideo result;
    std::string initBytes;
    // Without an init segment initBytes stays empty and the media segment is probed alone.
    if (resolved.initialization) {
        bool fetched = false;
        try {
            initBytes = co_await fetchRange(resolved.initialization->url, resolved.initialization->range, fetcher);
            fetched = true;
        } catch (const UserError& error) {
            result.fetchFailure = error.sentence();
        } catch (const std::exception&) {
        }
        if (!fetched) co_return result;
    }
    // Stored before the encryption check and the media fetch, so later failures still return the
    // init bytes.
    result.initSegment = initBytes;
    if (isEncryptedEntry(initBytes)) {
        result.encrypted = true;
        co_return result;
    }

    std::string segmentBytes;
    bool fetched = false;
    try {
        segmentBytes = co_await fetchRange(first.url, first.range, fetcher);
        fetched = true;
    } catch (const UserError& error) {
        result.fetchFailure = error.sentence();
    } catch (const std::exception&) {
    }
    if (!fetched) co_return result;

    ProbeFile file;
    if (!file.write(initBytes, segmentBytes)) co_return result;
    std::vector<std::string> arguments = {"-v", "error", "-of", "json", "-show_format", "-show_streams"};
    const auto input = inputArguments(file.path());
    arguments.insert(arguments.end(), input.begin(), input.end());
    ProcessRunner::Output output;
    try {
        // An empty runProbe means ffprobe is started directly, with the same time limit.
        auto probing = runProbe ? runProbe(tools.ffprobe, std::move(arguments), dashProbeTimeLimit)
                                : ProcessRunner::runTool(tools.ffprobe, std::move(arguments), dashProbeTimeLimit);
        output = co_await std::move(probing);
    } catch (const std::exception&) {
        co_return result;
    }
    if (output.status != 0) co_return result;
    // With exceptions off, bad JSON yields a discarded value, which the object test below rejects.
    const auto json = nlohmann::json::parse(output.stdoutBytes, nullptr, false);
    if (!json.is_object()) co_return result;
    result.facts = videoFactsFromProbeJSON(json, file.path().string());
    co_return result;
}

}  // namespace velmora
