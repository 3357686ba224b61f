#pragma once

#include <optional>

// Windows only: whether the Network List Manager rates the machine's
// connection as costing by the byte (fixed or variable, not unrestricted);
// nothing when it cannot be asked.
std::optional<bool> windowsConnectionMetered();
