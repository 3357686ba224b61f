/*
 * Md5Hash hides its backend behind a State held by unique_ptr. With ZAMTU_OPENSSL_MD5 defined it
 * drives an EVP digest context; otherwise it uses QCryptographicHash. Both offer incremental
 * addData, reset to start over, and hexResult as lowercase hex.
 */
#include "base/md5hash.h"

#ifdef ZAMTU_OPENSSL_MD5
#include <openssl/evp.h>
#else
#include <QCryptographicHash>
#endif

#ifdef ZAMTU_OPENSSL_MD5

struct Md5Hash::State
{
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    ~State() { EVP_MD_CTX_free(context); }
};

Md5Hash::Md5Hash()
    : state(std::make_unique<State>())
{
    // The EVP context must be set up for MD5 before the first addData, so the constructor calls
    // reset.
    reset();
}

Md5Hash::~Md5Hash() = default;

void Md5Hash::addData(QByteArrayView bytes)
{
    EVP_DigestUpdate(state->context, bytes.data(), size_t(bytes.size()));
}

void Md5Hash::reset()
{
    EVP_DigestInit_ex(state->context, EVP_md5(), nullptr);
}

QString Md5Hash::hexResult() const
{
    // Finished on a copy: the running state may take more bytes.
    EVP_MD_CTX *copy = EVP_MD_CTX_new();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // The running context is copied and the copy is finalized, so addData may continue after
    // hexResult.
    EVP_MD_CTX_copy_ex(copy, state->context);
    EVP_DigestFinal_ex(copy, digest, &length);
    EVP_MD_CTX_free(copy);
    // For MD5, length comes back as 16, giving 32 hex characters.
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex());
}

#else

struct Md5Hash::State
{
    QCryptographicHash hash{QCryptographicHash::Md5};
};

Md5Hash::Md5Hash()
    : state(std::make_unique<State>())
{
}

Md5Hash::~Md5Hash() = default;

void Md5Hash::addData(QByteArrayView bytes)
{
    state->hash.addData(bytes);
}

void Md5Hash::reset()
{
    state->hash.reset();
}

QString Md5Hash::hexResult() const
{
    return QString::fromLatin1(state->hash.resultView().toByteArray().toHex());
}

#endif
