// Private to the crypto wrappers: owning handles for OpenSSL objects and the text of OpenSSL's failures.
//
//     openssl::PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
//     if (!ctx) throw CryptoError::libraryFailure("X25519", openssl::takeErrorReason());
#pragma once

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>

#include <memory>
#include <string>

#include "Platform/Bytes.h"

namespace fernlatch::platform::openssl {

template <auto release>
struct Deleter {
    template <typename T>
    void operator()(T* object) const noexcept {
        release(object);
    }
};

using PkeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX_free>>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX_free>>;
using CipherCtxPtr = std::unique_ptr<EVP_CIPHER_CTX, Deleter<EVP_CIPHER_CTX_free>>;
using KdfCtxPtr = std::unique_ptr<EVP_KDF_CTX, Deleter<EVP_KDF_CTX_free>>;

// The reason text of an OpenSSL error code; "unknown" for 0.
std::string errorReason(unsigned long code);

// Every operation that may describe its failure by OpenSSL's reason starts with this: other code may have
// left errors on this thread's queue, and takeErrorReason() reports the oldest one.
inline void clearStaleErrors() noexcept {
    ERR_clear_error();
}

// The reason of the oldest error queued on this thread, which is the one the failing call raised first;
// empties the queue.
std::string takeErrorReason();

// OpenSSL reads a null key pointer as "no key given" rather than as an empty key, so empty inputs are
// passed with a valid pointer.
const unsigned char* nonNullData(ByteView bytes) noexcept;

}  // namespace fernlatch::platform::openssl
