/*
 * Holds secret data in a heap buffer with a single owner and overwrites it before the memory is
 * freed. Copying is explicit through copy_of, while take_from also wipes the source string.
 */
#include "core/secret_bytes.hpp"

#include <cstring>
#include <new>
#include <openssl/crypto.h>

namespace orvanta {

void wipe_memory(void* data, std::size_t size)
{
    // OPENSSL_cleanse is used because a compiler may drop a plain memset on memory that is about
    // to be freed.
    if (data != nullptr && size > 0)
        OPENSSL_cleanse(data, size);
}

void wipe_string(std::string& text)
{
    // Wipe up to the capacity: earlier, longer contents may still sit past the current size.
    text.resize(text.capacity());
    // Resizing to the capacity does not reallocate, so this is still the buffer that held the old
    // text.
    wipe_memory(text.data(), text.size());
    text.clear();
}

SecretBytes::SecretBytes(std::size_t size)
{
    if (size == 0)
        return;
    data_ = new std::uint8_t[size]();
    size_ = size;
}

SecretBytes::SecretBytes(std::uint8_t const* data, std::size_t size) : SecretBytes(size)
{
    if (size > 0)
        std::memcpy(data_, data, size);
}

SecretBytes SecretBytes::copy_of(std::string_view text)
{
    return SecretBytes(reinterpret_cast<std::uint8_t const*>(text.data()), text.size());
}

SecretBytes SecretBytes::take_from(std::string& text)
{
    SecretBytes secret = copy_of(text);
    wipe_string(text);
    return secret;
}

SecretBytes::SecretBytes(SecretBytes&& other) noexcept : data_(other.data_), size_(other.size_)
{
    // The buffer changes hands; the moved-from side keeps no pointer to it.
    other.data_ = nullptr;
    other.size_ = 0;
}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept
{
    if (this != &other) {
        // The old secret must be wiped and freed before its pointer is overwritten. On
        // self-assignment this would destroy the contents, hence the check above.
        clear();
        data_ = other.data_;
        size_ = other.size_;
        other.data_ = nullptr;
        other.size_ = 0;
    }
    return *this;
}

SecretBytes::~SecretBytes()
{
    clear();
}

void SecretBytes::clear()
{
    wipe_memory(data_, size_);
    delete[] data_;
    data_ = nullptr;
    size_ = 0;
}

bool operator==(SecretBytes const& a, SecretBytes const& b)
{
    // Sizes are compared first, so the byte comparison stays inside both buffers; its time does
    // not depend on where they differ.
    return a.size_ == b.size_ && CRYPTO_memcmp(a.data_, b.data_, a.size_) == 0;
}

} // namespace orvanta
