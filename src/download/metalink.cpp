#include "metalink.h"

#include <expat.h>

#include <algorithm>
#include <memory>

#include "header_values.h"
#include "text.h"

namespace download {

namespace {

constexpr char kNamespaceSeparator = ' ';
// Longer than any address or hash a document needs; a longer text is dropped.
constexpr std::size_t kMaxTextBytes = 16 * 1024;
// How much of a document is read between two looks at whether to stop:
// well under a millisecond's work.
constexpr std::size_t kSliceBytes = 64 * 1024;

struct ParserDeleter {
    void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};
using Parser = std::unique_ptr<XML_ParserStruct, ParserDeleter>;

// The versions a document may be of, told by its namespace: Metalink 4
// (RFC 5854) and the older Metalink 3.0, which describe a file alike in
// other words.
enum class Version { None, Metalink4, Metalink3 };

struct NamedElement {
    Version version = Version::None;  // None: of another namespace
    std::string_view localName;
};

NamedElement namedElement(const XML_Char* name) {
    const std::string_view full(name);
    const auto separator = full.find(kNamespaceSeparator);
    if (separator == std::string_view::npos) {
        return {};
    }
    const std::string_view space = full.substr(0, separator);
    const Version version = space == "urn:ietf:params:xml:ns:metalink" ? Version::Metalink4
                            : space == "http://www.metalinker.org/"    ? Version::Metalink3
                                                                       : Version::None;
    return {version, full.substr(separator + 1)};
}

// What an element stands for by where it is. Only the few elements a
// download needs are told apart; any other, and everything below it, is Other.
enum class Part {
    Other,
    Root,
    Files,
    File,
    Size,
    Verification,
    Hash,
    Pieces,
    PieceHash,
    Resources,
    Url
};

// An element of a version named so below an element of parent is a part.
struct Step {
    Version version;
    Part parent;
    std::string_view name;
    Part part;
};

constexpr Step kSteps[] = {
    {Version::Metalink4, Part::Root, "file", Part::File},
    {Version::Metalink4, Part::File, "size", Part::Size},
    {Version::Metalink4, Part::File, "hash", Part::Hash},
    {Version::Metalink4, Part::File, "pieces", Part::Pieces},
    {Version::Metalink4, Part::Pieces, "hash", Part::PieceHash},
    {Version::Metalink4, Part::File, "url", Part::Url},
    // Metalink 3.0 keeps its files in <files>, their checksums in
    // <verification> and their copies in <resources>.
    {Version::Metalink3, Part::Root, "files", Part::Files},
    {Version::Metalink3, Part::Files, "file", Part::File},
    {Version::Metalink3, Part::File, "size", Part::Size},
    {Version::Metalink3, Part::File, "verification", Part::Verification},
    {Version::Metalink3, Part::Verification, "hash", Part::Hash},
    {Version::Metalink3, Part::Verification, "pieces", Part::Pieces},
    {Version::Metalink3, Part::Pieces, "hash", Part::PieceHash},
    {Version::Metalink3, Part::File, "resources", Part::Resources},
    {Version::Metalink3, Part::Resources, "url", Part::Url},
};

Part partBelow(Part parent, NamedElement element) {
    for (const Step& step : kSteps) {
        if (step.version == element.version && step.parent == parent &&
            step.name == element.localName) {
            return step.part;
        }
    }
    return Part::Other;
}

std::optional<std::string_view> attribute(const XML_Char** attributes, std::string_view name) {
    for (; attributes[0] != nullptr; attributes += 2) {
        if (name == attributes[0]) {
            return attributes[1];
        }
    }
    return std::nullopt;
}

// The IANA names RFC 5854 uses ("sha-256"), and the same without the
// hyphen, as Metalink 3.0 spells them; weaker ones prove nothing.
std::optional<DigestAlgorithm> hashAlgorithm(std::string_view type) {
    const std::string lower = asciiLowerCase(type);
    if (lower == "sha-256" || lower == "sha256") {
        return DigestAlgorithm::Sha256;
    }
    if (lower == "sha-512" || lower == "sha512") {
        return DigestAlgorithm::Sha512;
    }
    return std::nullopt;
}

std::size_t hashBytes(DigestAlgorithm algorithm) {
    return algorithm == DigestAlgorithm::Sha256 ? 32 : 64;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    const char lower = static_cast<char>(c | 0x20);
    return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

// The raw hash that hex text spells, when it is one of algorithm's length.
std::optional<std::string> rawHash(std::string_view hex, DigestAlgorithm algorithm) {
    hex = trimmed(hex);
    if (hex.size() != 2 * hashBytes(algorithm)) {
        return std::nullopt;
    }
    std::string raw;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = hexDigit(hex[i]);
        const int low = hexDigit(hex[i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        raw += static_cast<char>(high * 16 + low);
    }
    return raw;
}

// Metalink 3.0 names the kind of transfer each url is for: a torrent,
// rsync or another kind is no copy of the file, whatever its address.
bool namesACopy(std::string_view type) {
    const std::string lower = asciiLowerCase(type);
    return lower.empty() || lower == "http" || lower == "https" || lower == "ftp" ||
           lower == "ftps";
}

// A copy's rank as a Metalink 4 priority, 1 the most preferred: Metalink
// 3.0's preference runs the other way, from 100 the most preferred down to
// 0. Unranked where the document gives none in its range.
std::optional<int> copyPriority(Version version, std::string_view priority,
                                std::string_view preference) {
    constexpr std::uint64_t kMostPreference = 100;
    if (version == Version::Metalink3) {
        const auto value = parseServerNumber(preference);
        if (value && *value <= kMostPreference) {
            return static_cast<int>(kMostPreference + 1 - *value);
        }
        return std::nullopt;
    }
    const auto value = parseServerNumber(priority);
    if (value && *value >= 1 && *value <= Duplicate::kLowestPriority) {
        return static_cast<int>(*value);
    }
    return std::nullopt;
}

// The attributes of the element being read that its text is judged by.
struct KeptAttributes {
    std::string type;
    std::string priority;    // a Metalink 4 url's
    std::string preference;  // a Metalink 3.0 url's
    std::string location;
    std::string piece;  // the number Metalink 3.0 may give a piece's hash
};

// One <file> as it is read, before it is judged whole.
struct FileBeingRead {
    std::string name;
    std::optional<std::uint64_t> size;
    std::vector<ExpectedDigest> hashes;
    // A hash of the whole file of a kind that proves it, but whose value
    // cannot be read; the first one.
    std::optional<DigestAlgorithm> unreadableHash;
    bool otherHashes = false;  // of kinds that prove nothing, or unknown ones
    std::optional<PieceHashes> pieces;
    bool piecesBroken = false;  // an unknown type, or a hash that is not one
    std::vector<Duplicate> copies;
};

// Follows the document element by element; only the few elements a
// download needs are read, everything else (other namespaces too) is passed over.
class MetalinkReader {
  public:
    explicit MetalinkReader(XML_Parser parser) : parser_(parser) {}

    static void XMLCALL started(void* self, const XML_Char* name, const XML_Char** attributes) {
        static_cast<MetalinkReader*>(self)->start(namedElement(name), attributes);
    }
    static void XMLCALL ended(void* self, const XML_Char* /*name*/) {
        static_cast<MetalinkReader*>(self)->end();
    }
    static void XMLCALL text(void* self, const XML_Char* text, int length) {
        auto* reader = static_cast<MetalinkReader*>(self);
        if (reader->collecting_ && reader->text_.size() + length <= kMaxTextBytes) {
            reader->text_.append(text, static_cast<std::size_t>(length));
        }
    }
    // Entities could make a short document expand without bound.
    static void XMLCALL entityDeclared(void* self, const XML_Char*, int, const XML_Char*, int,
                                       const XML_Char*, const XML_Char*, const XML_Char*,
                                       const XML_Char*) {
        auto* reader = static_cast<MetalinkReader*>(self);
        reader->problem_ = "declares entities, which are not read";
        XML_StopParser(reader->parser_, XML_FALSE);
    }

    bool isMetalink() const { return version_ != Version::None; }
    const std::string& problem() const { return problem_; }
    std::vector<FileBeingRead>& files() { return files_; }

  private:
    void start(NamedElement element, const XML_Char** attributes) {
        const Part part = partOf(element);
        parts_.push_back(part);
        collecting_ = false;
        text_.clear();
        switch (part) {
            case Part::File:
                files_.emplace_back();
                files_.back().name = std::string(attribute(attributes, "name").value_or(""));
                break;
            case Part::Size:
            case Part::Hash:
            case Part::PieceHash:
            case Part::Url:
                collecting_ = true;
                kept_ = {std::string(attribute(attributes, "type").value_or("")),
                         std::string(attribute(attributes, "priority").value_or("")),
                         std::string(attribute(attributes, "preference").value_or("")),
                         std::string(attribute(attributes, "location").value_or("")),
                         std::string(attribute(attributes, "piece").value_or(""))};
                break;
            case Part::Pieces:
                startPieces(attributes);
                break;
            default:
                break;
        }
    }

    // The root element tells the version; below it, only elements of that
    // version's namespace are its parts.
    Part partOf(NamedElement element) {
        if (parts_.empty()) {
            if (element.localName != "metalink") {
                return Part::Other;
            }
            version_ = element.version;
            return version_ == Version::None ? Part::Other : Part::Root;
        }
        return element.version == version_ ? partBelow(parts_.back(), element) : Part::Other;
    }

    void end() {
        if (collecting_) {
            finishText();
        }
        collecting_ = false;
        parts_.pop_back();
    }

    void startPieces(const XML_Char** attributes) {
        FileBeingRead& file = files_.back();
        const auto algorithm = hashAlgorithm(attribute(attributes, "type").value_or(""));
        const auto length = parseServerNumber(attribute(attributes, "length").value_or(""));
        if (file.pieces || !algorithm || !length || *length == 0) {
            file.piecesBroken = true;
            return;
        }
        file.pieces = PieceHashes{*algorithm, *length, {}};
    }

    void finishText() {
        FileBeingRead& file = files_.back();
        const std::string_view text = trimmed(text_);
        switch (parts_.back()) {
            case Part::Size:
                file.size = parseServerNumber(text);
                break;
            case Part::Hash:
                readHash(file, kept_.type, text);
                break;
            case Part::PieceHash:
                readPieceHash(file, text);
                break;
            case Part::Url:
                if (namesACopy(kept_.type) && isUsableMirrorAddress(text)) {
                    addCopy(file, text);
                }
                break;
            default:
                break;
        }
    }

    static void readHash(FileBeingRead& file, std::string_view type, std::string_view text) {
        const auto algorithm = hashAlgorithm(type);
        if (!algorithm) {
            file.otherHashes = true;
        } else if (const auto raw = rawHash(text, *algorithm)) {
            file.hashes.push_back({*algorithm, *raw});
        } else if (!file.unreadableHash) {
            file.unreadableHash = algorithm;
        }
    }

    // A piece's hash is the next piece's; one whose number says otherwise
    // would blame the wrong bytes.
    void readPieceHash(FileBeingRead& file, std::string_view text) const {
        if (!file.pieces) {
            file.piecesBroken = true;
            return;
        }
        const auto raw = rawHash(text, file.pieces->algorithm);
        const bool inOrder =
            kept_.piece.empty() || parseServerNumber(kept_.piece) == file.pieces->hashes.size();
        if (raw && inOrder) {
            file.pieces->hashes.push_back(*raw);
        } else {
            file.piecesBroken = true;
        }
    }

    void addCopy(FileBeingRead& file, std::string_view address) const {
        Duplicate copy;
        copy.address = std::string(address);
        if (const auto priority = copyPriority(version_, kept_.priority, kept_.preference)) {
            copy.priority = *priority;
        }
        if (kept_.location.size() == 2) {
            copy.geo = asciiLowerCase(kept_.location);
        }
        file.copies.push_back(std::move(copy));
    }

    XML_Parser parser_;
    Version version_ = Version::None;
    std::string problem_;
    std::vector<Part> parts_;  // of the elements open, the root first
    bool collecting_ = false;
    std::string text_;
    KeptAttributes kept_;
    std::vector<FileBeingRead> files_;
};

// Pieces count only when they cover exactly the file's size.
bool piecesCoverFile(const FileBeingRead& file) {
    if (file.piecesBroken || !file.pieces || !file.size) {
        return false;
    }
    const std::uint64_t length = file.pieces->length;
    const std::uint64_t count = *file.size / length + (*file.size % length != 0 ? 1 : 0);
    return file.pieces->hashes.size() == count;
}

MetalinkReading judged(std::vector<FileBeingRead>& files) {
    if (files.empty()) {
        return {std::nullopt, "describes no file"};
    }
    if (files.size() > 1) {
        return {std::nullopt, "describes " + std::to_string(files.size()) +
                                  " files, and only one file is downloaded at a time"};
    }
    FileBeingRead& read = files.front();
    if (read.copies.empty()) {
        return {std::nullopt, "lists no http or https address for the file"};
    }
    // A hash the document declares is never passed over in silence, as if
    // the file it saves had been proven.
    if (read.unreadableHash) {
        return {std::nullopt, std::string("gives a ") + digestName(*read.unreadableHash) +
                                  " checksum that cannot be read"};
    }
    DescribedFile file;
    file.onlyUnprovingHashes = read.hashes.empty() && read.otherHashes;
    file.name = std::move(read.name);
    file.size = read.size;
    file.hashes = std::move(read.hashes);
    if (piecesCoverFile(read)) {
        file.pieces = std::move(read.pieces);
    }
    file.copies = std::move(read.copies);
    std::stable_sort(
        file.copies.begin(), file.copies.end(),
        [](const Duplicate& a, const Duplicate& b) { return a.priority < b.priority; });
    return {std::move(file), {}};
}

}  // namespace

MetalinkReading readMetalink(std::string_view document,
                             const std::function<bool()>& stopRequested) {
    if (document.size() > kMaxMetalinkBytes) {
        return {std::nullopt, "is too large to be read"};
    }
    const Parser parser(XML_ParserCreateNS(nullptr, kNamespaceSeparator));
    if (!parser) {
        return {std::nullopt, "could not be read for want of memory"};
    }
    MetalinkReader reader(parser.get());
    XML_SetUserData(parser.get(), &reader);
    XML_SetElementHandler(parser.get(), &MetalinkReader::started, &MetalinkReader::ended);
    XML_SetCharacterDataHandler(parser.get(), &MetalinkReader::text);
    XML_SetEntityDeclHandler(parser.get(), &MetalinkReader::entityDeclared);
    XML_Status status = XML_STATUS_OK;
    std::size_t at = 0;
    do {
        if (stopRequested && stopRequested()) {
            return {std::nullopt, "was not read to its end", true};
        }
        const std::size_t size = std::min(kSliceBytes, document.size() - at);
        const char* slice = document.data() + at;
        at += size;
        status = XML_Parse(parser.get(), slice, static_cast<int>(size),
                           at == document.size() ? XML_TRUE : XML_FALSE);
    } while (status == XML_STATUS_OK && at < document.size());
    if (!reader.problem().empty()) {
        return {std::nullopt, reader.problem()};
    }
    if (status != XML_STATUS_OK) {
        return {std::nullopt, std::string("is not well-formed XML (line ") +
                                  std::to_string(XML_GetCurrentLineNumber(parser.get())) + ": " +
                                  XML_ErrorString(XML_GetErrorCode(parser.get())) + ")"};
    }
    if (!reader.isMetalink()) {
        return {std::nullopt, "is not a Metalink 3 or 4 document"};
    }
    return judged(reader.files());
}

bool isMetalinkMediaType(std::string_view contentType) {
    const std::string type = asciiLowerCase(trimmed(contentType.substr(0, contentType.find(';'))));
    return type == "application/metalink4+xml" || type == "application/metalink+xml";
}

bool hasMetalinkSuffix(std::string_view lastSegment) {
    const std::string lower = asciiLowerCase(lastSegment);
    return lower.ends_with(".meta4") || lower.ends_with(".metalink");
}

}  // namespace download
