#pragma once

#include <string>

#include "vcl/stdctrls.h"

namespace vcl {

enum TBitBtnKind { bkCustom, bkOK };

// A button with a picture (the glyph) centred on it, beside the caption if any.
class TBitBtn : public TButton {
  public:
    static constexpr const char* kClassName = "TBitBtn";

    explicit TBitBtn(TComponent* Owner);
    std::string ClassName() const override { return kClassName; }

    // Loads the glyph from ":/pictures/<name>". Throws std::runtime_error when it cannot.
    void LoadGlyph(const std::string& resourceName);
    // bkOK: caption "OK", a check mark (normal and disabled images), the default button.
    TBitBtnKind Kind() const { return kind_; }
    void SetKind(TBitBtnKind kind);
    // How many images the glyph has: 0 none, 1 one for every state, 2 with a disabled one.
    int NumGlyphs() const { return numGlyphs_; }

  private:
    TBitBtnKind kind_ = bkCustom;
    int numGlyphs_ = 0;
};

}  // namespace vcl
