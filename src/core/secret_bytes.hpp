#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace orvanta {

// Overwrites memory with zeros in a way the optimiser cannot drop.
void wipe_memory(void* data, std::size_t size);

// Wipes the whole buffer of a string (its capacity, not only its size) and empties it.
void wipe_string(std::string& text);

// A fixed-size buffer for keys, passwords and codes. Move-only; its bytes are wiped on destruction,
// on assignment over it, and on the moved-from side of a move. It has no printing and no conversion to
// JSON, so it cannot reach a log line or an answer by accident.
class SecretBytes {
public:
    SecretBytes() = default;
    explicit SecretBytes(std::size_t size);
    SecretBytes(std::uint8_t const* data, std::size_t size);
    static SecretBytes copy_of(std::string_view text);
    // Takes the text into a secret buffer and wipes the string it came in.
    static SecretBytes take_from(std::string& text);

    SecretBytes(SecretBytes const&) = delete;
    SecretBytes& operator=(SecretBytes const&) = delete;
    SecretBytes(SecretBytes&& other) noexcept;
    SecretBytes& operator=(SecretBytes&& other) noexcept;
    ~SecretBytes();

    std::uint8_t* data() { return data_; }
    std::uint8_t const* data() const { return data_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::span<std::uint8_t> span() { return {data_, size_}; }
    std::span<std::uint8_t const> span() const { return {data_, size_}; }
    std::string_view view() const { return {reinterpret_cast<char const*>(data_), size_}; }

    void clear();

    friend bool operator==(SecretBytes const& a, SecretBytes const& b);

private:
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

} // namespace orvanta
