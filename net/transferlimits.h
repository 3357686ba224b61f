#pragma once

// Limits that keep every client's transfers moving when a host misbehaves.

// No byte in either direction for this long ends a transfer as a network failure.
inline constexpr int TRANSFER_TIMEOUT_MS = 30000;

// Transfers in flight at once to one host; the rest wait in the tool's own queue.
inline constexpr int MAX_TRANSFERS_PER_HOST = 6;
