/*
 * Finds which mirrors sent bytes that differ from what the file holds in the same ranges later.
 * note() comes first, while the file still has the mirrors' bytes: it groups the runs by mirror
 * and hashes them. After the ranges() are fetched again, differing() hashes each mirror's ranges
 * anew and compares.
 */
#include "mirror_recheck.h"

#include <algorithm>

#include "address.h"
#include "file_digest.h"
#include "mirrors.h"

namespace download {

bool MirrorRecheck::note(const TempFile& file, const std::vector<Carried>& carried) {
    std::vector<Sent> sent;
    for (const Carried& run : carried) {
        if (run.server.empty()) {
            continue;  // the first server's own
        }
        const auto known = std::find_if(sent.begin(), sent.end(),
                                        [&](const Sent& its) { return its.mirror == run.server; });
        if (known == sent.end()) {
            sent.push_back({run.server, {run.range}, {}});
        } else {
            known->ranges.push_back(run.range);
        }
    }
    for (Sent& its : sent) {
        // Merged before hashing, and kept so, since differing() must hash the same ranges in the
        // same order for the two hashes to be comparable.
        its.ranges = merged(std::move(its.ranges));
        auto hash = hashOfRanges(file, its.ranges);
        if (!hash) {
            return false;
        }
        its.hash = std::move(*hash);
    }
    // Replaced only once every hash succeeded: a failed read leaves the earlier notes as they
    // were.
    sent_ = std::move(sent);
    return !sent_.empty();
}

std::vector<ByteRange> MirrorRecheck::ranges() const {
    std::vector<ByteRange> all;
    for (const Sent& its : sent_) {
        all.insert(all.end(), its.ranges.begin(), its.ranges.end());
    }
    return merged(std::move(all));
}

// A mirror whose bytes cannot be read back now is not named: nothing
// shows that they differ.
std::vector<std::string> MirrorRecheck::differing(const TempFile& file) const {
    std::vector<std::string> hosts;
    for (const Sent& its : sent_) {
        const auto now = hashOfRanges(file, its.ranges);
        const std::string host = serverOf(its.mirror);
        // Two mirror addresses on one host name it once.
        if (now && *now != its.hash && std::find(hosts.begin(), hosts.end(), host) == hosts.end()) {
            hosts.push_back(host);
        }
    }
    return hosts;
}

}  // namespace download
