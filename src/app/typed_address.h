#pragma once

#include <string>
#include <string_view>

// The address as people paste it, made into the one to fetch: blanks around
// it are dropped, and an address without a protocol ("example.org/file.iso")
// is tried as https://, as browsers do. The field's text is left as typed.
struct TypedAddress {
    std::string url;
    bool httpsAdded = false;
};

TypedAddress ReadTypedAddress(std::string_view typed);

// A sentence for messages about an address that got https:// added: the
// person should know what was tried, and, when the server answered only in
// plain HTTP, the http:// address to type, which is never fetched unasked.
// Empty when nothing was added.
std::string HttpsNote(const TypedAddress& address, const std::string& shownUrl,
                      bool answeredInPlainHttp = false);

// typed with the password of its user:password@ shown as dots, so that it
// does not stay readable in the URL field; typed itself when it holds none.
std::string WithPasswordHidden(const std::string& typed);
