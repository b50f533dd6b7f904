// SPDX-License-Identifier: MIT
// How every C entry point is defined: exported, in the platform's calling
// convention, and with every call-used general register zeroed on the way
// out (common/clean_return.hpp). Its body starts with a
// ClearVectorRegistersOnReturn for the vector registers.
#pragma once

#include "common/clean_return.hpp"
#include "kalvex.h"

#define KALVEX_ENTRY_POINT extern "C" KALVEX_API KALVEX_CLEAN_RETURN void KALVEX_CALL
