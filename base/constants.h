#pragma once

#include <QString>

// Values fixed at build time (see the ZAMTU_* CMake cache variables).
extern const QString API_VERSION;
extern const QString SITE_URL;
extern const QString IMAGE_HOST;
extern const QString OSS_ENDPOINT;
extern const QString OSS_BUCKET;
extern const QString OSS_ACCESS_KEY_ID;
extern const QString OSS_ACCESS_KEY_SECRET;

// The program's reverse-domain name (ZAMTU_APP_ID): it also names the
// keychain's entries.
extern const QString APP_ID;

// Picture suffixes accepted by the upload scan, comma separated.
extern const QString IMAGE_SUFFIXES;

// The largest file the bucket takes: its upload policy's content-length-range,
// whose bounds are inclusive. The scan leaves a larger picture out unread.
inline constexpr qint64 MAX_PICTURE_BYTES = 104857600;
