#include "file_name.h"

#include "text.h"

namespace download {

namespace {

// Longer "extensions" are taken for part of the name, so that a long name
// with a dot early on is not cut down to what follows the dot.
constexpr std::size_t kMaxExtensionBytes = 16;

bool isBlank(std::string_view text, std::size_t at, std::size_t* length) {
    // U+00A0 no-break space, U+3000 ideographic space: common in pasted names.
    static constexpr std::string_view kWideBlanks[] = {"\xC2\xA0", "\xE3\x80\x80"};
    if (text[at] == ' ' || text[at] == '\t') {
        *length = 1;
        return true;
    }
    for (const auto blank : kWideBlanks) {
        if (text.substr(at).starts_with(blank)) {
            *length = blank.size();
            return true;
        }
    }
    return false;
}

std::string_view trimmedBlanksAndLeadingDots(std::string_view text) {
    std::size_t length = 0;
    while (!text.empty() && (text.front() == '.' || isBlank(text, 0, &length))) {
        text.remove_prefix(text.front() == '.' ? 1 : length);
    }
    for (bool trimmed = true; trimmed && !text.empty();) {
        trimmed = false;
        for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
            if (isBlank(text, text.size() - back, &length) && length == back) {
                text.remove_suffix(back);
                trimmed = true;
                break;
            }
        }
    }
    return text;
}

std::string_view lastPathPart(std::string_view text) {
    const auto separator = text.find_last_of("/\\");
    return separator == std::string_view::npos ? text : text.substr(separator + 1);
}

// Extensions that belong together, so that "a.tar.gz" becomes "a (1).tar.gz".
std::size_t extensionStart(const std::string& name) {
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) {
        return name.size();
    }
    const auto inner = name.rfind('.', dot - 1);
    if (inner != std::string::npos && inner > 0 && name.compare(inner, dot - inner, ".tar") == 0) {
        return inner;
    }
    return dot;
}

}  // namespace

std::string shortenedName(std::string_view name, std::size_t maxBytes) {
    if (name.size() <= maxBytes) {
        return std::string(name);
    }
    // A compound extension stays whole: "….tar.gz", never "….gz".
    std::string_view extension = name.substr(extensionStart(std::string(name)));
    if (extension.size() > kMaxExtensionBytes || extension.size() >= maxBytes) {
        extension = {};
    }
    const std::string_view stem = name.substr(0, name.size() - extension.size());
    return std::string(utf8Prefix(stem, maxBytes - extension.size())) + std::string(extension);
}

std::string chooseFileName(std::initializer_list<std::optional<std::string>> candidates,
                           std::size_t maxBytes) {
    for (const auto& candidate : candidates) {
        if (candidate) {
            if (auto name = safeFileName(*candidate, maxBytes)) {
                return *name;
            }
        }
    }
    return "download";
}

std::optional<std::string> safeFileName(std::string_view raw, std::size_t maxBytes) {
    // Control characters become "_" so the name keeps its shape; formatting
    // characters go, since they only hide what the name really is.
    const std::string visible = visibleText(lastPathPart(raw), '_');
    const std::string_view trimmed = trimmedBlanksAndLeadingDots(visible);
    if (trimmed.empty()) {
        return std::nullopt;
    }
    std::string name = shortenedName(trimmed, maxBytes);
    // Cutting can leave blanks or nothing at the end of the stem.
    name = std::string(trimmedBlanksAndLeadingDots(name));
    if (name.empty()) {
        return std::nullopt;
    }
    return name;
}

std::string numberedName(const std::string& name, int number, std::size_t maxBytes) {
    if (number == 0) {
        return name;
    }
    const std::string suffix = " (" + std::to_string(number) + ")";
    std::size_t split = extensionStart(name);
    if (name.size() - split > kMaxExtensionBytes) {
        split = name.size();  // a long "extension" is part of the name
    }
    // The stem gives way first, then the extension, so the name always fits.
    const std::size_t extensionRoom = maxBytes > suffix.size() ? maxBytes - suffix.size() : 0;
    const std::string extension(utf8Prefix(std::string_view(name).substr(split), extensionRoom));
    const std::size_t room = extensionRoom - extension.size();
    return std::string(utf8Prefix(std::string_view(name).substr(0, split), room)) + suffix +
           extension;
}

}  // namespace download
