// The compiled-in values for tst_ossapitls alone, with the bucket and the
// picture host at https:// addresses under names the test certificates hold.
// Defining every one of them here keeps base/constants.cpp out of this suite's
// link: the static library's object is only taken for symbols still missing.

#include "base/constants.h"

#include "base/buildconfig.h"

const QString APP_ID = QStringLiteral(ZAMTU_APPLICATION_ID);
const QString API_VERSION = QStringLiteral(ZAMTU_API_VERSION);
const QString SITE_URL = QStringLiteral(ZAMTU_SITE_URL);
const QString IMAGE_HOST = QStringLiteral("https://img.zamtu.test");
const QString OSS_ENDPOINT = QStringLiteral("https://oss.zamtu.test");
const QString OSS_BUCKET = QStringLiteral("zamtu");
const QString OSS_ACCESS_KEY_ID = QStringLiteral(ZAMTU_OSS_ACCESS_KEY_ID);
const QString OSS_ACCESS_KEY_SECRET = QStringLiteral(ZAMTU_OSS_ACCESS_KEY_SECRET);

const QString IMAGE_SUFFIXES = QStringLiteral(".jpeg,.jpg,.png,.gif");
