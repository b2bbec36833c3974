#include "login_challenge.h"

#include <array>
#include <cctype>

#include "text.h"

namespace download {

namespace {

constexpr std::array kAnswerableSchemes{"basic", "digest", "ntlm"};

// Reads one challenge list from left to right.
class ChallengeReader {
  public:
    explicit ChallengeReader(std::string_view field) : rest_(field) {}

    bool done() {
        skipSeparators();
        return rest_.empty();
    }

    std::string token() {
        std::size_t length = 0;
        while (length < rest_.size() && isTokenCharacter(rest_[length])) {
            ++length;
        }
        std::string read(rest_.substr(0, length));
        rest_.remove_prefix(length);
        return read;
    }

    // After a token: whether a parameter's "=" follows, rather than the
    // next challenge's scheme or the end.
    bool equalsFollows() {
        skipBlanks();
        return !rest_.empty() && rest_.front() == '=';
    }

    // "= value" or "= \"quoted value\"", after a parameter's name.
    std::string value() {
        rest_.remove_prefix(1);
        skipBlanks();
        if (rest_.empty() || rest_.front() != '"') {
            return token();
        }
        std::string read;
        std::size_t at = 1;
        for (; at < rest_.size() && rest_[at] != '"'; ++at) {
            if (rest_[at] == '\\' && at + 1 < rest_.size()) {
                ++at;
            }
            read += rest_[at];
        }
        rest_.remove_prefix(at < rest_.size() ? at + 1 : at);
        return read;
    }

    // Anything that is neither a scheme nor a parameter, such as the end
    // of a token68 ("Negotiate YII/A=="): up to the next comma.
    void skipItem() {
        const auto comma = rest_.find(',');
        rest_.remove_prefix(comma == std::string_view::npos ? rest_.size() : comma);
    }

  private:
    static bool isTokenCharacter(char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 ||
               std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
    }

    void skipBlanks() {
        while (!rest_.empty() && (rest_.front() == ' ' || rest_.front() == '\t')) {
            rest_.remove_prefix(1);
        }
    }

    void skipSeparators() {
        while (!rest_.empty() &&
               (rest_.front() == ',' || rest_.front() == ' ' || rest_.front() == '\t')) {
            rest_.remove_prefix(1);
        }
    }

    std::string_view rest_;
};

bool isAnswerable(const std::string& scheme) {
    const std::string lower = asciiLowerCase(scheme);
    for (const char* answerable : kAnswerableSchemes) {
        if (lower == answerable) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::optional<LoginChallenge> answerableChallenge(std::string_view field) {
    ChallengeReader reader(field);
    std::optional<LoginChallenge> current;
    while (!reader.done()) {
        std::string name = reader.token();
        if (name.empty()) {
            reader.skipItem();
        } else if (reader.equalsFollows()) {
            std::string value = reader.value();
            if (current && asciiLowerCase(name) == "realm") {
                current->realm = std::move(value);
            }
        } else {
            // A new challenge; the one before it, if answerable, is the one.
            if (current && isAnswerable(current->scheme)) {
                return current;
            }
            current = LoginChallenge{std::move(name), {}};
        }
    }
    if (current && isAnswerable(current->scheme)) {
        return current;
    }
    return std::nullopt;
}

}  // namespace download
