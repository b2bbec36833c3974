#pragma once

// Everything a window unit needs: the application, forms and their controls.
#include "vcl/buttons.h"
#include "vcl/classes.h"
#include "vcl/controls.h"
#include "vcl/extctrls.h"
#include "vcl/forms.h"
#include "vcl/jpeg.h"
#include "vcl/stdctrls.h"
