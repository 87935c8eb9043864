#pragma once

// Redraw requests of the lift threads, collected for the GUI thread. Any thread may ask;
// the first request after a drain calls the notifier (which posts one event to the
// window), so a burst of reports costs one event and one repaint, and a steady stream of
// them one drain per repaint interval.

#include <functional>
#include <map>
#include <mutex>

class CViewRequests {
public:
    enum Piece : unsigned { Car = 1, FloorMarks = 2, StatusIcon = 4 };

    struct Batch {
        std::map<int, unsigned> pieces; // lift id -> pieces to redraw
        bool repaint = false;
        bool fit = false;
        bool Empty() const noexcept { return pieces.empty() && !repaint && !fit; }
    };

    // Called, outside the lock, on the first request after a drain.
    void SetNotifier(std::function<void()> notify);

    void Ask(int liftId, Piece piece);
    void AskRepaint(bool fit);
    // Everything asked since the last drain; the next request notifies again. With `hold`
    // a drain that found requests keeps the notifier quiet: the caller drains again on its
    // own time, and a drain that finds nothing lets the next request notify.
    Batch Take(bool hold = false);

private:
    void Added(std::unique_lock<std::mutex>& lock);

    std::mutex m_Lock;
    Batch m_Batch;
    bool m_Notified = false;
    std::function<void()> m_Notify;
};
