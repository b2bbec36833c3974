/*
 * Turns the text of a window description into a tree of Object, Property and Value records by
 * recursive descent. The Lexer reads characters into tokens on demand, and the Parser pulls those
 * tokens with one token of lookahead, so no token list is built. Both keep a reference to the
 * caller's file name, used when a fault is thrown as FormError with a line number. The first fault
 * ends the parse, so a caller gets either the whole tree or an exception. Names and values are
 * stored as written; nothing here checks that a class or property exists.
 */
#include "description.h"

#include <cctype>
#include <optional>

#include "vcl/forms.h"

namespace vcl::description {
namespace {

// One lexical unit. The default kind is End, so a token left untouched at the end of the text
// already reports it. The line is the one on which the token starts, which lets the parser name it
// after the lexer has moved on.
struct Token {
    enum class Kind { End, Identifier, Integer, String, Symbol };

    Kind kind = Kind::End;
    std::string text;  // identifier, string text or the symbol itself
    std::int64_t integer = 0;
    int line = 0;
};

// Encodes one code point in one to four bytes, six bits to each continuation byte. For example
// 0xE9 gives C3 A9: 0xE9 >> 6 is 3, and the low six bits are 0x29. Surrogate halves must be
// combined before they come here, because this function would encode a lone half as it stands.
void AppendUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

bool IsHighSurrogate(std::uint32_t code) {
    return code >= 0xD800 && code <= 0xDBFF;
}
bool IsLowSurrogate(std::uint32_t code) {
    return code >= 0xDC00 && code <= 0xDFFF;
}

bool IsIdentifierStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '_';
}

// The dot counts as part of an identifier, so Font.Style arrives as a single token. Where a plain
// name is needed, ExpectName refuses the dot.
bool IsIdentifierPart(char c) {
    return IsIdentifierStart(c) || std::isdigit(static_cast<unsigned char>(c)) != 0 || c == '.';
}

class Lexer {
  public:
    Lexer(std::string_view text, const std::string& file) : text_(text), file_(file) {}

    // Reads a token only if none is waiting, so repeated calls return the same one. The reference
    // points into the buffer that Next() empties; a caller must not use it after taking the token.
    const Token& Peek() {
        if (!peeked_) {
            peeked_ = Read();
        }
        return *peeked_;
    }

    Token Next() {
        Token token = Peek();
        peeked_.reset();
        return token;
    }

    int Line() const { return line_; }

  private:
    [[noreturn]] void Fail(const std::string& message) const {
        throw FormError(file_, line_, message);
    }

    // Gives '\0' past the end, so lookahead needs no bounds check of its own and the scanning
    // loops stop there: '\0' is no digit, quote or identifier character.
    char At(std::size_t i) const { return i < text_.size() ? text_[i] : '\0'; }

    void SkipBlanks() {
        // The cast matters: isspace and its relatives are undefined for negative values, which
        // bytes of UTF-8 text can be where char is signed.
        while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_])) != 0) {
            if (text_[pos_] == '\n') {
                ++line_;
            }
            ++pos_;
        }
    }

    Token Read() {
        SkipBlanks();
        Token token;
        // Taken after the blanks are skipped, so the token gets the line of its first character
        // rather than that of the token before it.
        token.line = line_;
        if (pos_ >= text_.size()) {
            return token;
        }
        const char c = text_[pos_];
        if (IsIdentifierStart(c)) {
            token.kind = Token::Kind::Identifier;
            const std::size_t start = pos_;
            while (IsIdentifierPart(At(pos_))) {
                ++pos_;
            }
            token.text = std::string(text_.substr(start, pos_ - start));
        } else if (c == '\'' || c == '#') {
            // The run is read to its end in one token, but a blank ends it: 'a'#13 is one string,
            // while 'a' #13 is two and needs a '+' between them.
            token.kind = Token::Kind::String;
            token.text = ReadString();
        } else if (std::isdigit(static_cast<unsigned char>(c)) != 0 || c == '$' ||
                   (c == '-' && (std::isdigit(static_cast<unsigned char>(At(pos_ + 1))) != 0 ||
                                 At(pos_ + 1) == '$'))) {
            token.kind = Token::Kind::Integer;
            token.integer = ReadInteger();
        } else {
            token.kind = Token::Kind::Symbol;
            token.text = std::string(1, c);
            ++pos_;
        }
        return token;
    }

    // 'abc''d'#13#10'e': quoted runs and character codes, adjacent. Codes are
    // UTF-16 units, so a character beyond them comes as a surrogate pair.
    std::string ReadString() {
        std::string out;
        std::uint32_t high = 0;  // a high surrogate waiting for its low half
        while (At(pos_) == '\'' || At(pos_) == '#') {
            if (At(pos_) == '#') {
                const std::uint32_t code = ReadCharacterCode();
                if (high != 0) {
                    if (!IsLowSurrogate(code)) {
                        Fail("a surrogate character code is not paired");
                    }
                    // Each half carries ten bits. For #$D83D#$DE00 the high half gives 0x3D << 10
                    // = 0xF400 and the low half 0x200, which with 0x10000 make 0x1F600.
                    AppendUtf8(out, 0x10000 + ((high - 0xD800) << 10) + (code - 0xDC00));
                    high = 0;
                } else if (IsHighSurrogate(code)) {
                    high = code;
                } else if (IsLowSurrogate(code)) {
                    Fail("a surrogate character code is not paired");
                } else {
                    AppendUtf8(out, code);
                }
                continue;
            }
            // A quoted run may not come between the two halves of a pair; the check after the loop
            // catches a high half that ends the string.
            if (high != 0) {
                Fail("a surrogate character code is not paired");
            }
            ++pos_;
            for (;;) {
                if (pos_ >= text_.size() || text_[pos_] == '\n') {
                    Fail("string is not closed on its line");
                }
                if (text_[pos_] == '\'') {
                    // A quote followed by another stands for one quote: the first is stepped over
                    // and the second is appended below. A quote followed by anything else closes
                    // the run, after which only a '#' can extend the string.
                    if (At(pos_ + 1) != '\'') {
                        ++pos_;
                        break;
                    }
                    ++pos_;
                }
                out += text_[pos_++];
            }
        }
        if (high != 0) {
            Fail("a surrogate character code is not paired");
        }
        return out;
    }

    std::uint32_t ReadCharacterCode() {
        ++pos_;  // '#'
        const bool hex = At(pos_) == '$';
        if (hex) {
            ++pos_;
        }
        if (std::isxdigit(static_cast<unsigned char>(At(pos_))) == 0) {
            Fail("'#' must be followed by a character code");
        }
        // The limit is one UTF-16 unit, so a larger code point must be written as two codes.
        return static_cast<std::uint32_t>(ReadDigits(hex ? 16 : 10, 0xFFFF));
    }

    std::int64_t ReadInteger() {
        const bool negative = At(pos_) == '-';
        if (negative) {
            ++pos_;
        }
        std::int64_t value = 0;
        if (At(pos_) == '$') {
            ++pos_;
            // Hexadecimal may use all 32 bits and is not sign-extended: $FFFFFFFF becomes
            // 4294967295, not -1.
            value = ReadDigits(16, 0xFFFFFFFF);
        } else {
            // The limit applies before the sign is put on, so -2147483648 is accepted while
            // 2147483648 is out of range.
            value = ReadDigits(10, negative ? 0x80000000LL : 0x7FFFFFFFLL);
        }
        // Without this check 12px would be split into a number and an identifier, and 1.5 into a
        // number and stray tokens.
        if (IsIdentifierPart(At(pos_))) {
            Fail("malformed number");
        }
        return negative ? -value : value;
    }

    // Reads digits up to the first character that is none in this base. The limit is tested after
    // each digit, so value never exceeds it before the next multiplication; with limits of at most
    // 32 bits the 64-bit product cannot overflow.
    std::int64_t ReadDigits(int base, std::int64_t limit) {
        std::int64_t value = 0;
        std::size_t count = 0;
        for (;; ++pos_, ++count) {
            const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(At(pos_))));
            int digit = -1;
            if (c >= '0' && c <= '9') {
                digit = c - '0';
            } else if (base == 16 && c >= 'a' && c <= 'f') {
                digit = c - 'a' + 10;
            }
            if (digit < 0) {
                break;
            }
            value = value * base + digit;
            if (value > limit) {
                Fail("number out of range");
            }
        }
        if (count == 0) {
            Fail("malformed number");
        }
        return value;
    }

    std::string_view text_;
    const std::string& file_;
    std::size_t pos_ = 0;
    int line_ = 1;
    std::optional<Token> peeked_;
};

class Parser {
  public:
    // The text and the file name are referred to, not copied, so both must outlive the parser.
    Parser(std::string_view text, const std::string& file) : lexer_(text, file), file_(file) {}

    Object ParseForm() {
        Object root = ParseObject();
        // Only one root object is allowed. Blanks after its 'end' are skipped by the lexer, so a
        // trailing newline is no fault.
        const Token after = lexer_.Next();
        if (after.kind != Token::Kind::End) {
            Fail(after.line, "text after the end of the form");
        }
        return root;
    }

  private:
    [[noreturn]] void Fail(int line, const std::string& message) const {
        throw FormError(file_, line, message);
    }

    static bool IsWord(const Token& token, std::string_view word) {
        return token.kind == Token::Kind::Identifier && token.text == word;
    }

    static bool IsSymbol(const Token& token, char symbol) {
        return token.kind == Token::Kind::Symbol && token.text.size() == 1 &&
               token.text[0] == symbol;
    }

    std::string ExpectName(const char* what) {
        const Token token = lexer_.Next();
        if (token.kind != Token::Kind::Identifier || token.text.find('.') != std::string::npos) {
            Fail(token.line, std::string("expected ") + what);
        }
        return token.text;
    }

    void ExpectSymbol(char symbol) {
        const Token token = lexer_.Next();
        if (!IsSymbol(token, symbol)) {
            Fail(token.line, std::string("expected '") + symbol + "'");
        }
    }

    // Consumes everything from 'object' to the matching 'end'. Properties and children may be
    // mixed in the text; each list keeps its own order, but their order relative to each other is
    // not recorded.
    Object ParseObject() {
        const Token head = lexer_.Next();
        if (!IsWord(head, "object")) {
            Fail(head.line, "expected 'object'");
        }
        Object object;
        object.line = head.line;
        object.name = ExpectName("a component name");
        ExpectSymbol(':');
        object.className = ExpectName("a class name");
        for (;;) {
            const Token& token = lexer_.Peek();
            if (token.kind == Token::Kind::End) {
                // Reports the line where the object opened, since the end of the file would not
                // tell which object lacks its 'end'. With nested objects left open, the innermost
                // is named.
                Fail(object.line,
                     "object '" + object.name + "' is not closed by 'end' before the file ends");
            }
            if (IsWord(token, "end")) {
                lexer_.Next();
                return object;
            }
            if (IsWord(token, "object")) {
                // The word was only peeked at, so the nested call finds it still waiting and
                // consumes it as its own head.
                object.children.push_back(ParseObject());
                continue;
            }
            object.properties.push_back(ParseProperty());
        }
    }

    Property ParseProperty() {
        const Token name = lexer_.Next();
        if (name.kind != Token::Kind::Identifier) {
            Fail(name.line, "expected a property name, 'object' or 'end'");
        }
        Property property;
        property.name = name.text;
        property.line = name.line;
        ExpectSymbol('=');
        property.value = ParseValue();
        return property;
    }

    Value ParseValue() {
        const Token token = lexer_.Next();
        Value value;
        switch (token.kind) {
            case Token::Kind::Integer:
                value.kind = Value::Kind::Integer;
                value.integer = token.integer;
                return value;
            case Token::Kind::Identifier:
                value.kind = Value::Kind::Identifier;
                value.text = token.text;
                return value;
            case Token::Kind::String:
                value.kind = Value::Kind::String;
                value.text = token.text;
                // Peeking leaves the token after the last string in place for the next property.
                // Since blanks include newlines, the '+' may stand before or after a line break;
                // the pieces are joined with nothing between them.
                while (IsSymbol(lexer_.Peek(), '+')) {
                    lexer_.Next();
                    const Token more = lexer_.Next();
                    if (more.kind != Token::Kind::String) {
                        Fail(more.line, "expected a string after '+'");
                    }
                    value.text += more.text;
                }
                return value;
            case Token::Kind::Symbol:
                if (IsSymbol(token, '[')) {
                    return ParseSet();
                }
                if (IsSymbol(token, '{')) {
                    Fail(token.line, "binary data is not read; name a picture resource instead");
                }
                // A symbol that opens no value falls through to the common failure below the
                // switch, as does the end of the text.
                break;
            case Token::Kind::End:
                break;
        }
        Fail(token.line, "expected a value");
    }

    Value ParseSet() {
        Value value;
        value.kind = Value::Kind::Set;
        // The empty set has to be handled first, because the loop demands a member before each ','
        // or ']'. For the same reason [fsBold,] is refused.
        if (IsSymbol(lexer_.Peek(), ']')) {
            lexer_.Next();
            return value;
        }
        for (;;) {
            value.items.push_back(ExpectName("a set member"));
            const Token token = lexer_.Next();
            if (IsSymbol(token, ']')) {
                return value;
            }
            if (!IsSymbol(token, ',')) {
                Fail(token.line, "expected ',' or ']' in a set");
            }
        }
    }

    Lexer lexer_;
    const std::string& file_;
};

}  // namespace

Object Parse(std::string_view text, const std::string& file) {
    return Parser(text, file).ParseForm();
}

}  // namespace vcl::description
