/*
 * Fetches, checks, unpacks and installs a program update. The feed's text becomes an
 * UpdateFeedEntry, the archive it names is downloaded into memory, and verifyUpdateArchive()
 * compares size, hash and signature. That has to come before stageUpdate(), which writes and
 * unpacks the bytes without checking them against the feed again. The staged folder lies beside
 * the program's folder, and swapInUpdate() exchanges the two later. Refusals are thrown as
 * UpdateRefused with a sentence fit to show.
 */
#include "model/updater.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cctype>
#include <fstream>
#include <memory>
#include <sstream>

#include "base/base64.h"

extern char** environ;

namespace velmora {
namespace {

namespace fs = std::filesystem;

// A feed is a few hundred bytes; anything much larger is not one.
constexpr std::size_t feedLimit = 64 * 1024;
// A full path, since posix_spawn doesn't search PATH.
constexpr const char* tarProgram = "/bin/tar";

// Shared between httpsGet() and its write callback. `tooLarge` is needed because curl reports a
// stopped callback as a plain write error, whatever the cause.
struct Transfer {
    std::string body;
    std::size_t limit = 0;
    bool tooLarge = false;
};

// Called by curl for each piece of the body. With a limit of 10 and 8 bytes held, 2 more fit
// exactly, while 3 more set the flag. Returning less than was offered makes curl end the transfer,
// so the body never grows past the limit.
std::size_t collect(char* bytes, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    if (transfer.body.size() + length > transfer.limit) {
        transfer.tooLarge = true;
        return 0;
    }
    transfer.body.append(bytes, length);
    return length;
}

bool isHTTPS(std::string_view url) {
    constexpr std::string_view scheme = "https://";
    return url.size() > scheme.size() &&
           std::equal(scheme.begin(), scheme.end(), url.begin(),
                      [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

// HTTPS with the peer's certificate and host name checked, redirects to HTTPS only.
std::string httpsGet(const std::string& url, const UpdaterSetup& setup, std::size_t limit, const std::string& failure) {
    if (!isHTTPS(url)) throw UpdateRefused(failure + "the address isn't HTTPS.");
    // Owned by a unique_ptr because several of the paths below throw.
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) throw UpdateRefused(failure + "the transfer couldn't start.");
    Transfer transfer;
    transfer.limit = limit;
    char error[CURL_ERROR_SIZE] = {};
    CURL* handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    // Limits both the first address and any redirect to HTTPS, so a redirect can't lead to plain
    // HTTP after the test above.
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 asks for the certificate to match the host name; the option before it checks the
    // chain of authorities.
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    // Replaces curl's default authorities, which lets a server with its own authority be used.
    if (setup.caFile) curl_easy_setopt(handle, CURLOPT_CAINFO, setup.caFile->c_str());
    // Keeps curl from using signals for timeouts, which would disturb a program with several
    // threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, 20L);
    // A stalled transfer ends; a slow one that moves does not.
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // Together with the line before: less than one byte a second for 30 seconds ends the transfer.
    // There is no limit on the total time.
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, 30L);
    // Loopback addresses are reached directly even when the environment names a proxy.
    curl_easy_setopt(handle, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
    curl_easy_setopt(handle, CURLOPT_USERAGENT, "Velmora Companion updater");
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    const CURLcode code = curl_easy_perform(handle);
    // Tested before the curl code, which would describe the same stop as a failed write.
    if (transfer.tooLarge) throw UpdateRefused(failure + "it is larger than expected.");
    // The buffer has the more exact text when curl filled it; otherwise the general text for the
    // code is used.
    if (code != CURLE_OK)
        throw UpdateRefused(failure + (error[0] ? std::string(error) : std::string(curl_easy_strerror(code))) + ".");
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    // curl counts a 404 with a body as a successful transfer, so the status is needed to keep an
    // error page from being taken for a feed or an archive.
    if (status != 200) throw UpdateRefused(failure + "the server answered " + std::to_string(status) + ".");
    // The explicit move avoids a copy of the whole archive: a member of a local variable isn't
    // moved on return by itself.
    return std::move(transfer.body);
}

// Writes two lowercase digits per byte, the high half first: 0xAB becomes "ab".
std::string hex(const unsigned char* bytes, std::size_t length) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (std::size_t i = 0; i < length; ++i) {
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 15]);
    }
    return text;
}

std::string lowercase(std::string text) {
    // The cast matters for bytes above 127, since a negative char is not a valid argument for
    // tolower.
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A file that can't be opened gives an empty text and no error.
std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Runs tar with a fixed environment, its output and errors into files; answers the exit status.
int runTar(const std::vector<std::string>& arguments, const fs::path& output, const fs::path& errors) {
    // Redirections are set up as spawn actions and take effect in the child only. Both output
    // files are created readable and writable by the owner alone.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv;
    std::vector<std::string> words{tarProgram};
    words.insert(words.end(), arguments.begin(), arguments.end());
    // argv points into the strings of `words`, so the list must be complete before this loop and
    // unchanged until the process has been started.
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    // tar finds gzip on PATH; the listing's layout must not follow the user's locale.
    std::string path = "PATH=/usr/bin:/bin";
    std::string locale = "LC_ALL=C";
    char* environment[] = {path.data(), locale.data(), nullptr};
    pid_t child = -1;
    const int started = posix_spawn(&child, tarProgram, &actions, nullptr, argv.data(), environment);
    posix_spawn_file_actions_destroy(&actions);
    // -1 stands for whatever isn't a normal exit: tar couldn't be started, waiting failed, or a
    // signal ended it. The callers treat every value but 0 as a failure.
    if (started != 0) return -1;
    int status = 0;
    // A signal can interrupt the wait while tar is still running, so EINTR means waiting again.
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Every part, empty ones too.
std::vector<std::string_view> splitText(std::string_view text, char separator) {
    // "1..2" gives "1", "" and "2", and an empty text gives one empty part; isNewerVersion()
    // depends on seeing those. The parts point into the caller's text and are valid as long as it
    // is.
    std::vector<std::string_view> parts;
    for (;;) {
        const auto end = text.find(separator);
        parts.push_back(text.substr(0, end));
        if (end == std::string_view::npos) return parts;
        text.remove_prefix(end + 1);
    }
}

// Without a line break the end is npos, and the whole text is returned.
std::string firstLine(const std::string& text) {
    const auto end = text.find('\n');
    return text.substr(0, end);
}

}  // namespace

UpdateFeedEntry readUpdateFeed(std::string_view body) {
    const std::string failure = "The update feed couldn't be read: ";
    // With exceptions switched off, broken JSON gives a discarded value, which isn't an object and
    // so is refused by the next line.
    const auto json = nlohmann::json::parse(body, nullptr, false);
    if (!json.is_object()) throw UpdateRefused(failure + "it isn't a JSON object.");
    UpdateFeedEntry entry;
    const auto text = [&](const char* key, std::string& field) {
        const auto found = json.find(key);
        // A value of the wrong type is reported like a missing one.
        if (found == json.end() || !found->is_string()) throw UpdateRefused(failure + "\"" + key + "\" is missing.");
        field = found->get<std::string>();
    };
    text("version", entry.version);
    text("build", entry.build);
    text("archive", entry.archive);
    text("sha256", entry.sha256);
    text("signature", entry.signature);
    const auto size = json.find("size");
    // Zero, negative and fractional sizes are refused here, because downloadUpdateArchive()
    // converts the size to an unsigned limit.
    if (size == json.end() || !size->is_number_integer() || size->get<std::int64_t>() <= 0)
        throw UpdateRefused(failure + "\"size\" is missing.");
    entry.size = size->get<std::int64_t>();
    return entry;
}

// Compares part by part and answers true only when the candidate is strictly newer. The parts stay
// text, so their length isn't bounded by an integer type.
bool isNewerVersion(std::string_view candidate, std::string_view running) {
    const auto numbers = [](std::string_view text) -> std::optional<std::vector<std::string>> {
        std::vector<std::string> parts;
        for (const auto& part : splitText(text, '.')) {
            if (part.empty() || !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }))
                return std::nullopt;
            // Compared as numbers of any length: no leading zeros, then by length, then by digits.
            const auto first = part.find_first_not_of('0');
            // "007" becomes "7" and "000" becomes "0". Without leading zeros a longer number is a
            // larger one, which the comparison below relies on.
            parts.push_back(first == std::string::npos ? "0" : std::string(part.substr(first)));
        }
        return parts;
    };
    auto a = numbers(candidate);
    auto b = numbers(running);
    // Text that isn't a dotted number on either side, such as "1.2a", means no update.
    if (!a || !b) return false;
    const std::size_t length = std::max(a->size(), b->size());
    // The shorter version is filled up with zeros, so 1.2 and 1.2.0 are equal and 1.2.1 is newer
    // than 1.2.
    a->resize(length, "0");
    b->resize(length, "0");
    for (std::size_t i = 0; i < length; ++i) {
        const auto& x = (*a)[i];
        const auto& y = (*b)[i];
        if (x == y) continue;
        // For 1.10 against 1.9 the first parts are equal, and then "10" wins by its two digits.
        // Only at equal length do the digits decide.
        return x.size() != y.size() ? x.size() > y.size() : x > y;
    }
    return false;
}

// Returns the reason an update can't be installed, or nothing. The parent is tested as well,
// because the staging folder is created there and the swap changes its entries.
std::optional<std::string> updateFolderProblem(const fs::path& appFolder) {
    std::error_code error;
    if (!fs::is_directory(appFolder, error)) return "the program's folder " + appFolder.string() + " isn't there";
    for (const auto& folder : {appFolder, appFolder.parent_path()}) {
        if (::access(folder.c_str(), W_OK) != 0)
            return "the folder " + folder.string() + " isn't writable (" + std::strerror(errno) + ")";
    }
    return std::nullopt;
}

std::string fetchUpdateFeed(const UpdaterSetup& setup) {
    return httpsGet(setup.feedURL, setup, feedLimit, "The update feed couldn't be read: ");
}

// An archive announced with 1000 bytes may deliver 1001: that one arrives and fails the size check
// in verifyUpdateArchive(), while anything longer is stopped during the transfer.
std::string downloadUpdateArchive(const UpdaterSetup& setup, const UpdateFeedEntry& entry) {
    // One byte more than announced shows a larger archive without reading all of it.
    return httpsGet(entry.archive, setup, static_cast<std::size_t>(entry.size) + 1,
                    "The update archive couldn't be downloaded: ");
}

void verifyUpdateArchive(std::string_view archive, const UpdateFeedEntry& entry,
                         const std::vector<std::uint8_t>& publicKey) {
    // The cheapest test comes first. Size and hash are compared with values from the feed, whereas
    // the signature below depends on the caller's public key.
    if (static_cast<std::int64_t>(archive.size()) != entry.size)
        throw UpdateRefused("The update's size doesn't match the feed.");
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    if (EVP_Digest(archive.data(), archive.size(), digest, &digestLength, EVP_sha256(), nullptr) != 1 ||
        hex(digest, digestLength) != lowercase(entry.sha256))
        throw UpdateRefused("The update's SHA-256 doesn't match the feed.");
    const auto signature = base64Decode(entry.signature);
    // A key of the wrong length gives a null pointer here, which counts as a mismatch below.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, publicKey.data(), publicKey.size()), EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // The chain stops at the first part that fails, so neither an undecodable signature nor a null
    // key is used. No digest is named because Ed25519 does its own hashing over the whole message.
    const bool valid = signature && key && context &&
                       EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
                       EVP_DigestVerify(context.get(), signature->data(), signature->size(),
                                        reinterpret_cast<const unsigned char*>(archive.data()), archive.size()) == 1;
    // Setup problems and a real mismatch end in the same sentence; in either case the archive
    // isn't accepted.
    if (!valid) throw UpdateRefused("The update's signature doesn't match.");
}

std::string checkedTarMember(std::string_view line) {
    // "-rw-r--r-- 0/0 5 2026-12-17 02:25 bin/program": the name follows five fields.
    std::string_view rest = line;
    // Each round skips spaces and then one field. The min() turns npos, for nothing found, into
    // the remaining length, since removing more than that is undefined. A line with too few fields
    // leaves an empty name, which is refused below.
    for (int field = 0; field < 5; ++field) {
        rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
        rest.remove_prefix(std::min(rest.find(' '), rest.size()));
    }
    rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
    const std::string name(rest);
    const char type = line.empty() ? '?' : line.front();
    // The listing's first character is the type: "-" for a file and "d" for a folder. Links,
    // devices and pipes have other letters and are refused, as is an empty line.
    if (type != '-' && type != 'd') throw UpdateRefused("The update holds an unsafe member: " + std::string(line));
    if (name.empty() || name.front() == '/') throw UpdateRefused("The update holds an unsafe member: " + name);
    // Whole parts are compared, so "a..b" passes and "share/../../x" doesn't. A folder's closing
    // slash gives an empty last part, which is allowed.
    for (const auto& part : splitText(name, '/')) {
        if (part == "..") throw UpdateRefused("The update holds an unsafe member: " + name);
    }
    return name;
}

// "/opt/App" gives "/opt/.App.update". Sharing the parent folder lets the swap be a rename and not
// a copy. The path must not end in a slash, as its filename would then be empty.
fs::path stagingFolderFor(const fs::path& appFolder) {
    return appFolder.parent_path() / ("." + appFolder.filename().string() + ".update");
}

StagedUpdate stageUpdate(const UpdaterSetup& setup, const UpdateFeedEntry& entry, std::string_view archive) {
    const fs::path staging = stagingFolderFor(setup.appFolder);
    const fs::path unpacked = staging / "folder";
    std::error_code ignored;
    // Clears what an earlier attempt may have left, so that old files can't mix with the new ones.
    fs::remove_all(staging, ignored);
    try {
        fs::create_directories(unpacked);
        // Closes the folder to other users before the archive is written into it.
        fs::permissions(staging, fs::perms::owner_all, ignored);
        const fs::path file = staging / "update.tar.gz";
        {
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out.write(archive.data(), static_cast<std::streamsize>(archive.size()));
            // Stream writes don't throw by default; the flush brings out a failure such as a full
            // disk before tar reads the file. The block then closes the file.
            if (!out.flush()) throw UpdateRefused("The update couldn't be unpacked: it couldn't be written.");
        }
        const fs::path listing = staging / "members.txt";
        const fs::path errors = staging / "errors.txt";
        // The listing runs first, so members are judged before a single one is unpacked. Escaped
        // quoting keeps a name with a line break on one line, and numeric owners keep a name with
        // spaces from shifting the fields that checkedTarMember() counts.
        if (runTar({"--list", "--verbose", "--numeric-owner", "--quoting-style=escape", "--gzip", "--file",
                    file.string()},
                   listing, errors) != 0)
            throw UpdateRefused("The update couldn't be unpacked: " + firstLine(readFile(errors)));
        std::istringstream members(readFile(listing));
        for (std::string line; std::getline(members, line);) checkedTarMember(line);
        // Owners and permission bits of the archive are not taken over; an existing folder
        // is not changed; nothing leaves the staging folder (tar strips "/" and skips "..").
        if (runTar({"--extract", "--gzip", "--file", file.string(), "--directory", unpacked.string(),
                    "--no-same-owner", "--no-same-permissions", "--no-overwrite-dir"},
                   listing, errors) != 0)
            throw UpdateRefused("The update couldn't be unpacked: " + firstLine(readFile(errors)));
        // What landed on disk, checked once more.
        for (auto it = fs::recursive_directory_iterator(unpacked); it != fs::recursive_directory_iterator(); ++it) {
            // symlink_status looks at the entry itself; status would follow a link and report its
            // target.
            const auto type = it->symlink_status().type();
            if (type != fs::file_type::regular && type != fs::file_type::directory)
                throw UpdateRefused("The update holds an unsafe member: " +
                                    fs::relative(it->path(), unpacked).string());
        }
        // With the program at /opt/App/bin/x and the folder /opt/App this is bin/x, which has to
        // exist as a regular file in the new folder too.
        const fs::path inside = fs::relative(setup.executable, setup.appFolder);
        if (fs::symlink_status(unpacked / inside).type() != fs::file_type::regular)
            throw UpdateRefused("The update doesn't hold the program at " + inside.string() + ".");
        fs::remove(file, ignored);
        fs::remove(listing, ignored);
        fs::remove(errors, ignored);
        // The executable keeps its path in the live folder. After the swap the new program is
        // found there.
        return StagedUpdate{entry.version, setup.appFolder, unpacked, setup.executable};
    } catch (const UpdateRefused&) {
        // The staging folder is removed on failure, so one that remains after this call belongs to
        // an update that passed. Other errors are turned into UpdateRefused below, while this one
        // keeps its sentence.
        fs::remove_all(staging, ignored);
        throw;
    } catch (const std::exception& error) {
        fs::remove_all(staging, ignored);
        throw UpdateRefused(std::string("The update couldn't be unpacked: ") + error.what());
    }
}

// RENAME_EXCHANGE trades the two folders in one step, so the program's path is not missing at any
// moment. Both folders have to exist on the same file system.
void swapInUpdate(const StagedUpdate& staged) {
    if (::renameat2(AT_FDCWD, staged.staged.c_str(), AT_FDCWD, staged.appFolder.c_str(), RENAME_EXCHANGE) != 0)
        throw UpdateRefused(std::string("The update couldn't be swapped in: ") + std::strerror(errno));
    // The old folder now sits where the staged one was.
    fs::path previous = staged.appFolder;
    // += extends the name itself, giving "App.previous" beside "App"; the / operator would make a
    // folder inside it.
    previous += ".previous";
    std::error_code ignored;
    // One older folder is kept. The one from the update before has to go first, because a folder
    // can't be renamed onto another that isn't empty.
    fs::remove_all(previous, ignored);
    std::error_code error;
    fs::rename(staged.staged, previous, error);
    if (error) throw UpdateRefused("The update couldn't be swapped in: " + error.message());
    // Comes after the rename, since until then the old program's folder lies inside the staging
    // folder and would be deleted with it.
    fs::remove_all(stagingFolderFor(staged.appFolder), ignored);
}

}  // namespace velmora
