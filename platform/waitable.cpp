#include "platform/waitable.h"

#include <algorithm>
#include <cassert>
#include <stdexcept>

namespace platform {

namespace detail {

// One blocked wait. An object that signals it sets `claimed` to the object's index in the
// wait (at most once); a re-armed timer only kicks it so that it recomputes its wake time.
// Lock order: an object's mutex before a waiter's mutex.
struct Waiter {
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<std::size_t> claimed;
    bool kicked = false;
};

} // namespace detail

Waitable::Waitable(ResetMode mode, bool signalled, Clock& clock) : mode_(mode), clock_(clock), signalled_(signalled) { }

Waitable::~Waitable() { assert(waiters_.empty() && "object destroyed while a thread waits on it"); }

void Waitable::Wait()
{
    Waitable* self = this;
    WaitAnyUntil(std::span<Waitable* const>(&self, 1), SteadyTime::max());
}

bool Waitable::Wait(Duration limit) { return WaitUntil(clock_.DeadlineAfter(limit)); }

bool Waitable::WaitUntil(SteadyTime deadline)
{
    Waitable* self = this;
    return WaitAnyUntil(std::span<Waitable* const>(&self, 1), deadline).has_value();
}

bool Waitable::IsSignalled() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return signalled_ || (due_ && clock_.SteadyNow() >= *due_);
}

std::size_t Waitable::WaiterCount() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return waiters_.size();
}

void Waitable::Signal()
{
    std::lock_guard<std::mutex> guard(mutex_);
    signalled_ = true;
    HandOffLocked();
}

void Waitable::Clear()
{
    std::lock_guard<std::mutex> guard(mutex_);
    signalled_ = false;
}

void Waitable::Arm(SteadyTime due)
{
    std::lock_guard<std::mutex> guard(mutex_);
    signalled_ = false;
    due_ = due;
    FireIfDueLocked();
    if (due_) {
        KickLocked();
    }
}

void Waitable::Disarm()
{
    std::lock_guard<std::mutex> guard(mutex_);
    FireIfDueLocked(); // a due time already passed has given its signal
    due_.reset();
    KickLocked();
}

bool Waitable::IsArmed() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return due_ && clock_.SteadyNow() < *due_;
}

void Waitable::FireIfDueLocked()
{
    if (due_ && clock_.SteadyNow() >= *due_) {
        due_.reset();
        signalled_ = true;
        HandOffLocked();
    }
}

void Waitable::HandOffLocked()
{
    for (const Entry& e : waiters_) {
        if (!signalled_) {
            break;
        }
        std::lock_guard<std::mutex> guard(e.waiter->mutex);
        if (!e.waiter->claimed) {
            e.waiter->claimed = e.index;
            e.waiter->cv.notify_one();
            if (mode_ == ResetMode::Automatic) {
                signalled_ = false;
            }
        }
    }
}

void Waitable::KickLocked()
{
    for (const Entry& e : waiters_) {
        std::lock_guard<std::mutex> guard(e.waiter->mutex);
        e.waiter->kicked = true;
        e.waiter->cv.notify_one();
    }
}

bool Waitable::Attach(detail::Waiter& w, std::size_t index, SteadyTime& wake)
{
    std::lock_guard<std::mutex> guard(mutex_);
    FireIfDueLocked();
    {
        std::lock_guard<std::mutex> wg(w.mutex);
        if (w.claimed) {
            return true;
        }
        if (signalled_) {
            w.claimed = index;
            if (mode_ == ResetMode::Automatic) {
                signalled_ = false;
            }
            return true;
        }
    }
    waiters_.push_back(Entry{&w, index});
    if (due_) {
        wake = std::min(wake, *due_);
    }
    return false;
}

void Waitable::Detach(detail::Waiter& w)
{
    std::lock_guard<std::mutex> guard(mutex_);
    waiters_.erase(std::remove_if(waiters_.begin(), waiters_.end(), [&](const Entry& e) { return e.waiter == &w; }),
                   waiters_.end());
}

namespace {

Clock& CommonClock(std::span<Waitable* const> objects)
{
    if (objects.empty()) {
        throw std::invalid_argument("WaitAny: no objects to wait for");
    }
    for (const Waitable* o : objects) {
        if (o == nullptr) {
            throw std::invalid_argument("WaitAny: null object");
        }
        if (&o->GetClock() != &objects.front()->GetClock()) {
            throw std::invalid_argument("WaitAny: objects on different clocks");
        }
    }
    return objects.front()->GetClock();
}

} // namespace

std::optional<std::size_t> WaitAnyUntil(std::span<Waitable* const> objects, SteadyTime deadline)
{
    Clock& clock = CommonClock(objects);
    detail::Waiter w;
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(w.mutex);
            w.kicked = false;
        }
        SteadyTime wake = deadline;
        bool given = false;
        for (std::size_t i = 0; i < objects.size() && !given; ++i) {
            given = objects[i]->Attach(w, i, wake);
        }
        // Checked after the attach pass, so that a timer due by the deadline still counts.
        const bool expired = deadline != SteadyTime::max() && clock.SteadyNow() >= deadline;
        if (!given && !expired) {
            std::unique_lock<std::mutex> lock(w.mutex);
            while (!w.claimed && !w.kicked) {
                if (wake == SteadyTime::max()) {
                    w.cv.wait(lock);
                } else if (clock.SteadyNow() >= wake) {
                    break;
                } else {
                    clock.WaitUntil(w.cv, lock, wake);
                }
            }
        }
        // Once detached from every object nothing can give `w` a signal any more, so the
        // outcome read below is final; a signal given meanwhile is taken, not lost.
        for (Waitable* o : objects) {
            o->Detach(w);
        }
        {
            std::lock_guard<std::mutex> guard(w.mutex);
            if (w.claimed) {
                return w.claimed;
            }
        }
        if (expired) {
            return std::nullopt;
        }
    }
}

std::optional<std::size_t> WaitAny(std::span<Waitable* const> objects)
{
    return WaitAnyUntil(objects, SteadyTime::max());
}

std::optional<std::size_t> WaitAny(std::span<Waitable* const> objects, Duration limit)
{
    return WaitAnyUntil(objects, CommonClock(objects).DeadlineAfter(limit));
}

std::optional<std::size_t> WaitAny(std::initializer_list<Waitable*> objects)
{
    return WaitAny(std::span<Waitable* const>(objects.begin(), objects.size()));
}

std::optional<std::size_t> WaitAny(std::initializer_list<Waitable*> objects, Duration limit)
{
    return WaitAny(std::span<Waitable* const>(objects.begin(), objects.size()), limit);
}

} // namespace platform
