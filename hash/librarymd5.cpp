/*
 * Gives LibraryMd5 one of two States, chosen when built: a libcrypto digest context, set to MD5 by
 * reset, or a QCryptographicHash. Each method passes straight to that State. In the libcrypto
 * build, hexResult finishes a copy of the context, so the running hash stays open to addData.
 */
#include "hash/librarymd5.h"

#ifdef ZAMTU_OPENSSL_MD5
#include <openssl/evp.h>
#else
#include <QCryptographicHash>
#endif

#ifdef ZAMTU_OPENSSL_MD5

struct LibraryMd5::State
{
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    ~State() { EVP_MD_CTX_free(context); }
};

LibraryMd5::LibraryMd5()
    : state(std::make_unique<State>())
{
    // A context from EVP_MD_CTX_new has no digest yet, so it must be set to MD5 before the first
    // addData.
    reset();
}

LibraryMd5::~LibraryMd5() = default;

void LibraryMd5::addData(QByteArrayView bytes)
{
    EVP_DigestUpdate(state->context, bytes.data(), size_t(bytes.size()));
}

void LibraryMd5::reset()
{
    EVP_DigestInit_ex(state->context, EVP_md5(), nullptr);
}

QString LibraryMd5::hexResult() const
{
    // Finished on a copy: the running state may take more bytes.
    EVP_MD_CTX *copy = EVP_MD_CTX_new();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_MD_CTX_copy_ex(copy, state->context);
    EVP_DigestFinal_ex(copy, digest, &length);
    EVP_MD_CTX_free(copy);
    // length is filled by EVP_DigestFinal_ex: 16 bytes for MD5, so 32 hex digits.
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex());
}

#else

struct LibraryMd5::State
{
    QCryptographicHash hash{QCryptographicHash::Md5};
};

LibraryMd5::LibraryMd5()
    : state(std::make_unique<State>())
{
}

LibraryMd5::~LibraryMd5() = default;

void LibraryMd5::addData(QByteArrayView bytes)
{
    state->hash.addData(bytes);
}

void LibraryMd5::reset()
{
    state->hash.reset();
}

QString LibraryMd5::hexResult() const
{
    return QString::fromLatin1(state->hash.resultView().toByteArray().toHex());
}

#endif
