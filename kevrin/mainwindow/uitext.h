#pragma once

#include "base/uitext.h"
