#pragma once

#include <atomic>
#include <memory>

namespace amp_dsp
{

// Says whether an owner still lives, to work that may run after it has gone: a message posted to
// the message loop, a dialog's callback. The owner holds the token and ends it first thing in its
// destructor; the posted work holds a watch (shared ownership of the flag, so the flag outlives
// the owner) and checks it before touching the owner.
//
// end() releases, alive() acquires: work that sees the owner alive also sees everything the owner
// did before it posted. The check and the work must run on the thread the owner is destroyed on
// (the message thread), or the owner could go between the two.
class LifetimeToken
{
public:
    class Watch
    {
    public:
        bool alive() const noexcept { return flag != nullptr && flag->load (std::memory_order_acquire); }

    private:
        friend class LifetimeToken;
        explicit Watch (std::shared_ptr<const std::atomic<bool>> ownersFlag) noexcept
            : flag (std::move (ownersFlag))
        {
        }

        std::shared_ptr<const std::atomic<bool>> flag;
    };

    LifetimeToken()
        : flag (std::make_shared<std::atomic<bool>> (true))
    {
    }

    ~LifetimeToken() { end(); }

    LifetimeToken (const LifetimeToken&) = delete;
    LifetimeToken& operator= (const LifetimeToken&) = delete;

    // From here on every watch reports the owner gone.
    void end() noexcept { flag->store (false, std::memory_order_release); }

    Watch watch() const { return Watch { flag }; }

private:
    std::shared_ptr<std::atomic<bool>> flag;
};

} // namespace amp_dsp
