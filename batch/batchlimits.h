#pragma once

#include "net/transferlimits.h"

// Limits that keep a batch run of thousands of pictures moving when a service
// misbehaves.

// A probe, upload or picture download that fails on the way (network error,
// time-out, 429, 5xx) is tried again after each of these pauses in turn.
inline constexpr int RETRY_DELAYS_MS[] = {1000, 2000, 4000};

// Failures of one service in a row, with no answer between, after which a run
// stops sending to it.
inline constexpr int SERVICE_DOWN_FAILURES = 12;

// Pictures hashing, probing or sending at once: enough to keep every place
// busy, few enough that each picture is still in the page cache for its upload.
inline constexpr int HASH_AHEAD = 4 * MAX_TRANSFERS_PER_HOST;

// How often a watch whose login lapsed looks whether the remembered
// credential has changed (a login in another process). It sends nothing.
inline constexpr int CREDENTIAL_CHECK_MS = 30000;

// Finished items a run keeps in memory (and shows); older finished ones are
// let go, counted still and kept in the history. Items under way or waiting
// are never let go.
inline constexpr int KEPT_FINISHED = 2000;
