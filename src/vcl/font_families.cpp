#include "font_families.h"

#include <fontconfig/fontconfig.h>

#include <map>
#include <memory>

namespace vcl {
namespace {

struct StandIn {
    const char* classic;
    const char* family;
};

constexpr StandIn kStandIns[] = {
    {"MS Sans Serif", "Liberation Sans"},
    {"Arial", "Liberation Sans"},
    {"Tahoma", "DejaVu Sans"},
};

struct PatternDeleter {
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
struct ObjectSetDeleter {
    void operator()(FcObjectSet* s) const { FcObjectSetDestroy(s); }
};
struct FontSetDeleter {
    void operator()(FcFontSet* s) const { FcFontSetDestroy(s); }
};

// Asks fontconfig for fonts of exactly this family. A list applies none of
// the configuration's aliases; a match would, and would find every family.
bool IsInstalled(const QString& family) {
    const QByteArray name = family.toUtf8();
    const std::unique_ptr<FcPattern, PatternDeleter> pattern(
        FcPatternBuild(nullptr, FC_FAMILY, FcTypeString, name.constData(), nullptr));
    const std::unique_ptr<FcObjectSet, ObjectSetDeleter> properties(
        FcObjectSetBuild(FC_FAMILY, nullptr));
    const std::unique_ptr<FcFontSet, FontSetDeleter> fonts(
        FcFontList(nullptr, pattern.get(), properties.get()));
    return fonts != nullptr && fonts->nfont > 0;
}

}  // namespace

QString DrawnFamily(const QString& named) {
    // Descriptions name the same few families again and again; windows are
    // built on the main thread only.
    static std::map<QString, QString> drawn;
    const auto known = drawn.find(named);
    if (known != drawn.end()) {
        return known->second;
    }
    QString family = named;
    if (!IsInstalled(named)) {
        for (const StandIn& standIn : kStandIns) {
            if (named.compare(QLatin1String(standIn.classic), Qt::CaseInsensitive) == 0) {
                family = QString::fromLatin1(standIn.family);
                break;
            }
        }
    }
    drawn.emplace(named, family);
    return family;
}

}  // namespace vcl
