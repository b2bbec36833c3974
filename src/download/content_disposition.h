#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace download {

// The file name a Content-Disposition header suggests (RFC 6266): filename*
// (RFC 8187, UTF-8 or ISO-8859-1) before filename. The bytes come back as the
// server sent them, not yet made safe; nothing when the header names none.
std::optional<std::string> dispositionFileName(std::string_view header);

}  // namespace download
