#pragma once
// An owning byte buffer for keys and plaintext: its size is fixed at creation (so no reallocation
// leaves an unwiped copy behind) and it overwrites itself with zeros when it goes away.
#include <cstdint>
#include <cstring>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace zarn::crypto {

void wipe(void* p, size_t n);

class SecretBytes {
public:
    SecretBytes() = default;
    explicit SecretBytes(size_t n) : p_(n ? new uint8_t[n]() : nullptr), n_(n) {}
    explicit SecretBytes(std::span<const uint8_t> b) : SecretBytes(b.size()) {
        if (n_) std::memcpy(p_, b.data(), n_);
    }
    explicit SecretBytes(std::string_view s)
        : SecretBytes(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(s.data()), s.size())) {}
    SecretBytes(const SecretBytes& o) : SecretBytes(o.view()) {}
    SecretBytes(SecretBytes&& o) noexcept : p_(std::exchange(o.p_, nullptr)), n_(std::exchange(o.n_, 0)) {}
    SecretBytes& operator=(const SecretBytes& o) {
        if (this != &o) *this = SecretBytes(o);
        return *this;
    }
    SecretBytes& operator=(SecretBytes&& o) noexcept {
        if (this != &o) {
            clear();
            p_ = std::exchange(o.p_, nullptr);
            n_ = std::exchange(o.n_, 0);
        }
        return *this;
    }
    ~SecretBytes() { clear(); }

    // Wipes and releases the bytes; the buffer is empty afterwards.
    void clear() {
        if (p_) {
            wipe(p_, n_);
            delete[] p_;
        }
        p_ = nullptr;
        n_ = 0;
    }

    uint8_t* data() { return p_; }
    const uint8_t* data() const { return p_; }
    size_t size() const { return n_; }
    bool empty() const { return n_ == 0; }
    uint8_t& operator[](size_t i) { return p_[i]; }
    const uint8_t& operator[](size_t i) const { return p_[i]; }
    uint8_t* begin() { return p_; }
    uint8_t* end() { return p_ + n_; }
    const uint8_t* begin() const { return p_; }
    const uint8_t* end() const { return p_ + n_; }

    std::span<uint8_t> span() { return {p_, n_}; }
    std::span<const uint8_t> view() const { return {p_, n_}; }
    operator std::span<const uint8_t>() const { return view(); }
    std::string_view text() const { return {reinterpret_cast<const char*>(p_), n_}; }

    friend bool operator==(const SecretBytes& a, const SecretBytes& b) {
        return a.n_ == b.n_ && (a.n_ == 0 || std::memcmp(a.p_, b.p_, a.n_) == 0);
    }

private:
    uint8_t* p_ = nullptr;
    size_t n_ = 0;
};

// An allocator that wipes memory before giving it back, so a growing string of secret text
// leaves no copy behind when it reallocates.
template <class T>
struct wipingAllocator {
    using value_type = T;
    wipingAllocator() = default;
    template <class U>
    wipingAllocator(const wipingAllocator<U>&) {}
    T* allocate(size_t n) { return static_cast<T*>(::operator new(n * sizeof(T))); }
    void deallocate(T* p, size_t n) {
        wipe(p, n * sizeof(T));
        ::operator delete(p);
    }
    friend bool operator==(const wipingAllocator&, const wipingAllocator&) { return true; }
};

// Text that wipes itself (and every buffer it outgrew).
using SecretString = std::basic_string<char, std::char_traits<char>, wipingAllocator<char>>;

}  // namespace zarn::crypto
