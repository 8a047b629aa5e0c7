/*
 * Two wrappers that tie a value to its lock, so that callers reach it through a guard returned by
 * lock(), read() or write(). The guard holds the lock for its lifetime, and its destructor sets
 * the mark if an exception is unwinding through it. The next caller sees that mark after taking
 * the lock and gets an Error instead of a guard. Guards point back into the wrapper, which must
 * outlive them.
 */
#pragma once

#include "core/result.hpp"

#include <exception>
#include <mutex>
#include <shared_mutex>
#include <utility>

namespace orvanta {

inline constexpr char const* poisoned_lock_text = "poisoned lock: another task failed inside";

// A mutex around a value that is marked poisoned when an operation unwinds with an unrecoverable error
// while holding it. Nothing clears the mark: every later lock answers with the poisoned-lock text and
// the guarded value is not handed out.
template <typename T>
class PoisonableMutex {
public:
    class Guard {
    public:
        // Emptying the source's owner_ leaves one guard responsible for the mark. A moved-from
        // guard must not be dereferenced, as its owner_ is null.
        Guard(Guard&& other) noexcept
            : owner_(std::exchange(other.owner_, nullptr)), lock_(std::move(other.lock_)),
              exceptions_at_start_(other.exceptions_at_start_)
        {
        }
        Guard& operator=(Guard&&) = delete;
        ~Guard()
        {
            // Comparing counts, not just testing for an exception, matters when a guard is taken
            // by cleanup code during unwinding. The count then starts at 1: a normal finish gives
            // 1 > 1 and no mark, while a further exception leaving the guard's scope gives 2 > 1
            // and marks. This body runs before lock_ is destroyed, so the write happens under the
            // mutex.
            if (owner_ != nullptr && std::uncaught_exceptions() > exceptions_at_start_)
                owner_->poisoned_ = true;
        }
        T& operator*() { return owner_->value_; }
        T* operator->() { return &owner_->value_; }

    private:
        friend class PoisonableMutex;
        explicit Guard(PoisonableMutex& owner)
            : owner_(&owner), lock_(owner.mutex_), exceptions_at_start_(std::uncaught_exceptions())
        {
        }
        PoisonableMutex* owner_;
        std::unique_lock<std::mutex> lock_;
        int exceptions_at_start_;
    };

    template <typename... Args>
    explicit PoisonableMutex(Args&&... args) : value_(std::forward<Args>(args)...)
    {
    }

    Result<Guard> lock()
    {
        Guard guard(*this);
        if (poisoned_) {
            // A null owner_ makes the destructor skip its check; lock_ still releases the mutex.
            guard.owner_ = nullptr; // released without touching the value
            return Error(poisoned_lock_text);
        }
        return guard;
    }

    bool is_poisoned() const
    {
        std::lock_guard lock(mutex_);
        return poisoned_;
    }

    // For destruction-time work (wiping a key) that must happen whatever the mark says.
    T& unguarded_value() { return value_; }

private:
    mutable std::mutex mutex_;
    // A plain bool is enough because it is read and written with mutex_ held.
    bool poisoned_ = false;
    T value_;
};

// The read/write counterpart, poisoned only by a writer that unwinds (as readers cannot change it).
template <typename T>
class PoisonableSharedMutex {
public:
    class WriteGuard {
    public:
        WriteGuard(WriteGuard&& other) noexcept
            : owner_(std::exchange(other.owner_, nullptr)), lock_(std::move(other.lock_)),
              exceptions_at_start_(other.exceptions_at_start_)
        {
        }
        WriteGuard& operator=(WriteGuard&&) = delete;
        ~WriteGuard()
        {
            if (owner_ != nullptr && std::uncaught_exceptions() > exceptions_at_start_)
                owner_->poisoned_ = true;
        }
        T& operator*() { return owner_->value_; }
        T* operator->() { return &owner_->value_; }

    private:
        friend class PoisonableSharedMutex;
        explicit WriteGuard(PoisonableSharedMutex& owner)
            : owner_(&owner), lock_(owner.mutex_), exceptions_at_start_(std::uncaught_exceptions())
        {
        }
        PoisonableSharedMutex* owner_;
        std::unique_lock<std::shared_mutex> lock_;
        int exceptions_at_start_;
    };

    class ReadGuard {
    public:
        T const& operator*() const { return owner_->value_; }
        T const* operator->() const { return &owner_->value_; }

    private:
        friend class PoisonableSharedMutex;
        // Unlike WriteGuard this needs no destructor, since a failing reader leaves no mark, and
        // so the implicit move is enough.
        explicit ReadGuard(PoisonableSharedMutex& owner) : owner_(&owner), lock_(owner.mutex_) {}
        PoisonableSharedMutex* owner_;
        std::shared_lock<std::shared_mutex> lock_;
    };

    template <typename... Args>
    explicit PoisonableSharedMutex(Args&&... args) : value_(std::forward<Args>(args)...)
    {
    }

    Result<ReadGuard> read()
    {
        ReadGuard guard(*this);
        if (poisoned_)
            return Error(poisoned_lock_text);
        return guard;
    }

    Result<WriteGuard> write()
    {
        WriteGuard guard(*this);
        if (poisoned_) {
            guard.owner_ = nullptr;
            return Error(poisoned_lock_text);
        }
        return guard;
    }

private:
    std::shared_mutex mutex_;
    // Set by a WriteGuard under the exclusive lock and read under either kind of lock, so readers
    // never race with the write.
    bool poisoned_ = false;
    T value_;
};

} // namespace orvanta
