#pragma once

#include "platform/DuvaneError.h"  // IWYU pragma: export
