// SPDX-License-Identifier: MIT
// How every C entry point is defined: exported, in the platform's calling
// convention, and with every call-used general register zeroed on the way
// out (common/clear_registers.hpp). Its body starts with a
// ClearVectorRegistersOnReturn for the vector registers.
#pragma once

#include "common/clear_registers.hpp"
#include "kalvex.h"

#define KALVEX_ENTRY_POINT extern "C" KALVEX_API KALVEX_CLEAN_RETURN void KALVEX_CALL
