#pragma once

#include <QString>
#include <string>

namespace vcl {

// Captions never carry access keys: an '&' shows as itself.
inline QString WithoutAccessKeys(const std::string& caption) {
    return QString::fromStdString(caption).replace(QLatin1Char('&'), QLatin1String("&&"));
}

}  // namespace vcl
