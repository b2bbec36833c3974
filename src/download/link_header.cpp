/*
 * Turns a Link header's value into the list of other servers' copies it names. One reader walks
 * the text a single time, its position shared by every step: it takes a target, then each
 * parameter after a semicolon, then moves past the comma that ends the link. A link is added only
 * after its parameters are read, and only if its relation types include duplicate and its address
 * passes the same check that other sources of addresses can call.
 */
#include "link_header.h"

#include <algorithm>
#include <optional>

#include "header_values.h"
#include "text.h"

namespace download {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

bool isTokenEnd(char c) {
    return isBlank(c) || c == ';' || c == ',' || c == '=' || c == '"';
}

// Reads what a link's text holds, one piece at a time.
class LinkReader {
  public:
    explicit LinkReader(std::string_view text) : text_(text) {}

    // Compares with >= because value() can leave the position one past the end when a closing
    // quote is missing.
    bool atEnd() const { return at_ >= text_.size(); }
    void skipBlanks() {
        while (!atEnd() && isBlank(text_[at_])) {
            ++at_;
        }
    }
    // Consumes c only on a match, though blanks before it are passed either way, so "rel =
    // duplicate" reads like "rel=duplicate".
    bool take(char c) {
        skipBlanks();
        if (!atEnd() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    // "<target>", as sent.
    std::optional<std::string_view> target() {
        if (!take('<')) {
            return std::nullopt;
        }
        const auto end = text_.find('>', at_);
        if (end == std::string_view::npos) {
            at_ = text_.size();
            return std::nullopt;
        }
        const std::string_view target = text_.substr(at_, end - at_);
        at_ = end + 1;
        return target;
    }
    // May be empty, with nothing but blanks consumed, when a separator comes next; the caller's
    // loop still advances because it took a ';' first.
    std::string token() {
        skipBlanks();
        const std::size_t from = at_;
        while (!atEnd() && !isTokenEnd(text_[at_])) {
            ++at_;
        }
        return std::string(text_.substr(from, at_ - from));
    }
    // A token or a quoted string, unquoted.
    std::string value() {
        skipBlanks();
        if (atEnd() || text_[at_] != '"') {
            return token();
        }
        std::string unquoted;
        for (++at_; !atEnd() && text_[at_] != '"'; ++at_) {
            // A backslash stands for the character after it, so an escaped quote does not end the
            // string; as the text's very last character it is kept as itself.
            if (text_[at_] == '\\' && at_ + 1 < text_.size()) {
                ++at_;
            }
            unquoted += text_[at_];
        }
        ++at_;  // the closing quote, if any
        return unquoted;
    }
    // On to the next link, past anything left of this one; quoted commas
    // and those inside a target do not count.
    void skipToNextLink() {
        // Unless the text is at its end, this moves on by at least one character, which is what
        // lets the loop in parseDuplicates end even when no target could be read.
        bool quoted = false;
        bool inTarget = false;
        for (; !atEnd(); ++at_) {
            const char c = text_[at_];
            if (c == '"' && !inTarget) {
                quoted = !quoted;
            } else if (c == '<' && !quoted) {
                inTarget = true;
            } else if (c == '>' && !quoted) {
                inTarget = false;
            } else if (c == ',' && !quoted && !inTarget) {
                ++at_;
                return;
            }
        }
    }

  private:
    std::string_view text_;
    std::size_t at_ = 0;
};

struct Link {
    std::string target;
    bool duplicate = false;
    int priority = Duplicate::kLowestPriority;
    std::string geo;
};

void readParameter(LinkReader& reader, Link& link) {
    const std::string name = asciiLowerCase(reader.token());
    // A parameter without "=" gets an empty value.
    const std::string value = reader.take('=') ? reader.value() : std::string();
    if (name == "rel") {
        // A space-separated list of relation types.
        const std::string types = " " + asciiLowerCase(value) + " ";
        // The blanks added at both ends make only a whole word match: "alternate duplicate" does,
        // "duplicates" does not.
        link.duplicate = types.find(" duplicate ") != std::string::npos;
    } else if (name == "pri") {
        const auto priority = parseServerNumber(value);
        // The range is checked before the cast to int; 0 or 1000000 leaves the priority as it was,
        // at first the lowest.
        if (priority && *priority >= 1 && *priority <= Duplicate::kLowestPriority) {
            link.priority = static_cast<int>(*priority);
        }
    } else if (name == "geo" && value.size() == 2) {
        link.geo = asciiLowerCase(value);
    }
}

}  // namespace

std::vector<Duplicate> parseDuplicates(std::string_view links) {
    std::vector<Duplicate> duplicates;
    LinkReader reader(links);
    while (!reader.atEnd()) {
        Link link;
        if (const auto target = reader.target()) {
            link.target = std::string(*target);
            while (reader.take(';')) {
                readParameter(reader, link);
            }
            if (link.duplicate && isUsableMirrorAddress(link.target)) {
                duplicates.push_back({link.target, link.priority, link.geo});
            }
        }
        reader.skipToNextLink();
    }
    return duplicates;
}

bool isUsableMirrorAddress(std::string_view target) {
    const std::string lower = asciiLowerCase(target.substr(0, 8));
    const std::size_t schemeEnd = lower.starts_with("https://")  ? 8
                                  : lower.starts_with("http://") ? 7
                                                                 : 0;
    if (schemeEnd == 0 || target.size() == schemeEnd) {
        return false;
    }
    const bool clean = std::none_of(target.begin(), target.end(), [](unsigned char c) {
        return c <= ' ' || c == 0x7F || c >= 0x80;
    });
    const std::string_view authority =
        target.substr(schemeEnd, target.find_first_of("/?#", schemeEnd) - schemeEnd);
    return clean && !authority.empty() && authority.find('@') == std::string_view::npos;
}

}  // namespace download
