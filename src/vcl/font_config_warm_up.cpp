#include "font_config_warm_up.h"

#include <fontconfig/fontconfig.h>

namespace vcl {

// fontconfig keeps the configuration it read for the whole process, and Qt
// takes it from there.
FontConfigWarmUp::FontConfigWarmUp() : reader_([] { FcInit(); }) {}

FontConfigWarmUp::~FontConfigWarmUp() {
    reader_.join();
}

}  // namespace vcl
